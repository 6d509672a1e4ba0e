/*
 * Builds the PBX request payloads and takes the replies apart for TData. BuildRequest picks the
 * build form (mode 0) of each kind by its letter; each reply reaches the take form (mode 1), which
 * first demands a status byte through HasStatus. A take then either compares and copies a block
 * (TakeBlock, which signals a change), stores the raw reply with its arrival time (StoreReply), or
 * parses it into the line table or QlinState. The line table filled by the V reply is what counter
 * writes, line lookups and the counter setters work on. Billing requests choose between next and
 * previous record from BillingUnanswered, set by each build and cleared by each answer, and
 * BillingWriteFailed, set by AppendBillingRecord.
 */
#include "agent/pbx/Data.h"
#include "agent/pbx/PartyLookup.h"

#include "agent/pbx/BillingFile.h"

#include "platform/clock/Clock.h"

#include <algorithm>
#include <cstring>

namespace varno {
namespace {

// Replies that do not fit the model are reported under the tag of received data.
const QString ReplyTag = QStringLiteral("<COM");

// The first byte of each request payload; item reads (0) and item writes (1) carry an item number
// and an index after it.
constexpr uint8_t CmdReadItem = 0;
constexpr uint8_t CmdWriteItem = 1;
constexpr uint8_t CmdIdentity = 2;
constexpr uint8_t CmdConfig = 13;
constexpr uint8_t CmdCommand14 = 14;
constexpr uint8_t CmdKeys = 18;

constexpr uint8_t ItemMessageSlot = 1;
constexpr uint8_t ItemLineList = 14;
constexpr uint8_t ItemCounters = 17;
constexpr uint8_t ItemLineStates = 22;
constexpr uint8_t ItemExternalParty = 47;

constexpr int SlotCount = 4;
constexpr int FirstKeyArgument = 240;
constexpr uint8_t KeyCodes[] = {0x53, 0x54, 0x5B, 0x5C};  // speaker, microphone, volume up, volume down
constexpr int DialCodesPerRequest = 8;
constexpr int DigitsPerLine = 4;
// Where the party number text starts in a Y reply, counted from the status byte at position 0.
constexpr int PartyNumberOffset = 11;

// Every item read is three bytes; the line list, for one, builds 0, 14, 0.
int BuildItemRead(uint8_t* buf, uint8_t item, uint8_t index)
{
    buf[0] = CmdReadItem;
    buf[1] = item;
    buf[2] = index;
    return 3;
}

}  // namespace

// The context is held by reference, so it must outlive this object.
TData::TData(const TAgentContext& context) : context_(context) {}

bool TData::HasStatus(const uint8_t* payload, int len, const char* kind)
{
    // Only a null or empty payload fails here; any status value, zero or not, passes.
    if (payload && len >= 1)
        return true;
    context_.LogLine(ReplyTag, QStringLiteral("Reply to %1 without a status byte ignored").arg(QLatin1String(kind)));
    return false;
}

// Compares and stores the block that follows the status byte; bytes beyond
// a short reply keep their old values.
void TData::TakeBlock(const uint8_t* payload, int len, uint8_t* block, int size)
{
    // Example: a 10-byte reply for the 16-byte configuration block has 9 bytes after the status,
    // so bytes 9 to 15 keep their values; a longer reply is cut at the block size. The compare
    // comes before the copy so blockChanged fires only on a real difference; a reply of the status
    // alone compares nothing and signals nothing.
    const int n = std::min(len - 1, size);
    if (std::memcmp(payload + 1, block, static_cast<size_t>(n)) != 0)
        emit blockChanged();
    std::memcpy(block, payload + 1, static_cast<size_t>(n));
}

template <size_t Size>
void TData::StoreReply(const uint8_t* payload, int len, std::array<uint8_t, Size>& reply, uint32_t& replyLen,
                       double& replyTime, const char* kind)
{
    // Unlike TakeBlock the status byte is kept too; replyLen tells clients how many bytes are
    // valid, as bytes past it still hold an older reply.
    const int n = std::min(len, static_cast<int>(Size));
    if (n < len)
        context_.LogLine(
            ReplyTag,
            QStringLiteral("Reply to %1 of %2 bytes cut to %3 bytes").arg(QLatin1String(kind)).arg(len).arg(n));
    std::memcpy(reply.data(), payload, static_cast<size_t>(n));
    replyLen = static_cast<uint32_t>(n);
    // Stamped on every stored reply, so the time stays 0 until the first one arrives.
    replyTime = Now();
}

// --- C: configuration block ---

int TData::ConfigMessage(int mode, uint8_t* buf, int len)
{
    // The writable-buffer form hands mode 1 to the const form, so both forms take a reply the same
    // way; every kind below repeats this.
    if (mode == 1)
        return ConfigMessage(mode, static_cast<const uint8_t*>(buf), len);
    if (mode != 0)
        return 0;
    buf[0] = CmdConfig;
    return 1;
}

int TData::ConfigMessage(int mode, const uint8_t* payload, int len)
{
    if (mode != 1)
        return 0;
    if (!HasStatus(payload, len, "C"))
        return MissingStatus;
    // A nonzero status comes back unchanged and the block is not touched.
    if (payload[0] != 0)
        return payload[0];
    TakeBlock(payload, len, ConfigBlock.data(), ConfigBlockSize);
    return BlockTaken;
}

// --- I: identity block ---

int TData::IdentityMessage(int mode, uint8_t* buf, int len)
{
    if (mode == 1)
        return IdentityMessage(mode, static_cast<const uint8_t*>(buf), len);
    if (mode != 0)
        return 0;
    buf[0] = CmdIdentity;
    return 1;
}

int TData::IdentityMessage(int mode, const uint8_t* payload, int len)
{
    if (mode != 1)
        return 0;
    if (!HasStatus(payload, len, "I"))
        return MissingStatus;
    if (payload[0] != 0)
        return payload[0];
    TakeBlock(payload, len, IdentityBlock.data(), IdentityBlockSize);
    // These checks read the configuration block, which is all zeros until a C reply was taken,
    // giving ForeignPbx then. The identity block is stored before either check, and byte 4 is
    // tested first, so a foreign PBX is reported even when byte 5 is set.
    if (ConfigBlock[4] != 1)
        return ForeignPbx;
    if (ConfigBlock[5] != 0)
        return AskToContinue;
    return BlockTaken;
}

// --- V: line list ---

int TData::LineListMessage(int mode, uint8_t* buf, int len)
{
    if (mode == 1)
        return LineListMessage(mode, static_cast<const uint8_t*>(buf), len);
    if (mode != 0)
        return 0;
    return BuildItemRead(buf, ItemLineList, 0);
}

int TData::LineListMessage(int mode, const uint8_t* payload, int len)
{
    if (mode != 1)
        return 0;
    if (!HasStatus(payload, len, "V"))
        return MissingStatus;
    if (payload[0] != 0)
        return 0;
    // The numbers follow the status and two more bytes, four digit codes a line. Example: a
    // 19-byte reply holds (19 - 3) / 4 = 4 lines, a trailing partial group is dropped, and a reply
    // of 3 bytes or fewer sets the count to zero.
    int lines = len > 3 ? (len - 3) / DigitsPerLine : 0;
    if (lines > LineTableSize) {
        context_.LogLine(
            ReplyTag,
            QStringLiteral("Line list of %1 lines: only the first %2 are kept").arg(lines).arg(LineTableSize));
        lines = LineTableSize;
    }
    // Only the count changes for lines past it: their old entries remain, but FindLine, LineNumber
    // and the counter writes all stop at the count.
    LineTableCount = static_cast<uint8_t>(lines);
    // The numbers are kept whether or not the line interface is on: the mail
    // gateway finds each mailbox owner's line by them.
    for (int i = 0; i < lines; ++i) {
        const std::string number = DecodeDigits(payload + 3 + DigitsPerLine * i, DigitsPerLine);
        TLineEntry& entry = LineTable[static_cast<size_t>(i)];
        // Zeroing first leaves no old characters after a shorter number; at most 4 characters are
        // copied, so the last byte stays a terminator.
        std::memset(entry.Number, 0, sizeof entry.Number);
        std::memcpy(entry.Number, number.data(), std::min(number.size(), sizeof entry.Number - 1));
        if (context_.Config.QLIN)
            emit lineNamed(i, entry.Number);
    }
    return 0;
}

// --- A: line-state table ---

int TData::LineStateMessage(int mode, uint8_t* buf, int len)
{
    if (mode == 1)
        return LineStateMessage(mode, static_cast<const uint8_t*>(buf), len);
    if (mode != 0)
        return 0;
    return BuildItemRead(buf, ItemLineStates, 0);
}

int TData::LineStateMessage(int mode, const uint8_t* payload, int len)
{
    if (mode != 1)
        return 0;
    // Clients get the PBX's answer as it came, error status included; only a
    // reply without any byte keeps the previous one.
    if (!HasStatus(payload, len, "A"))
        return MissingStatus;
    StoreReply(payload, len, LineStateReply, LineStateReplyLen, LineStateReplyTime, "A");
    return 0;
}

// --- X: command-14 data ---

int TData::Command14Message(int mode, uint8_t* buf, int len)
{
    if (mode == 1)
        return Command14Message(mode, static_cast<const uint8_t*>(buf), len);
    if (mode != 0)
        return 0;
    buf[0] = CmdCommand14;
    return 1;
}

int TData::Command14Message(int mode, const uint8_t* payload, int len)
{
    if (mode != 1)
        return 0;
    if (!HasStatus(payload, len, "X"))
        return MissingStatus;
    StoreReply(payload, len, Command14Reply, Command14ReplyLen, Command14ReplyTime, "X");
    return 0;
}

// --- S: message slot ---

int TData::SlotMessage(int mode, uint8_t* buf)
{
    if (mode != 0)
        return 0;
    // The slot advances with every build, answered or not.
    const int length = BuildItemRead(buf, ItemMessageSlot, static_cast<uint8_t>(NextSlot));
    // Example: NextSlot 3 builds index 3 and wraps to 0.
    NextSlot = (NextSlot + 1) % SlotCount;
    return length;
}

// --- U: billing record ---

int TData::BillingMessage(int mode, uint8_t* buf)
{
    // Any take clears the flag, whatever the answer held; then every mode but 0 returns 0.
    if (mode == 1)
        BillingUnanswered = 0;
    if (mode != 0)
        return 0;
    // After a failed append, or when the last request got no answer that
    // could be taken, the record the PBX handed out last is asked for again:
    // asking for the next one would pass it by for good.
    buf[0] = BillingWriteFailed || BillingUnanswered ? PreviousBillingRecord : NextBillingRecord;
    BillingUnanswered = 1;
    if (OnBillingRequest)
        OnBillingRequest(buf[0]);
    return 1;
}

// --- Y: number of an external party ---

int TData::PartyMessage(int mode, uint8_t* buf, int arg)
{
    if (mode == 1)
        return PartyMessage(mode, static_cast<const uint8_t*>(buf), arg);
    if (mode != 0)
        return 0;
    // The index is the party less identity byte 2, reduced modulo 256 by the cast.
    return BuildItemRead(buf, ItemExternalParty, static_cast<uint8_t>(arg - IdentityBlock[2]));
}

int TData::PartyMessage(int mode, const uint8_t* payload, int len)
{
    if (mode != 1)
        return 0;
    if (!HasStatus(payload, len, "Y"))
        return MissingStatus;
    if (payload[0] != 0)
        return payload[0];
    TStates& state = QlinState;
    constexpr int room = static_cast<int>(sizeof state.Text) - 1;
    int length = 0;
    // The scan stops at a zero byte or the reply's end, so the number need not be terminated; a
    // reply no longer than the offset gives an empty text.
    if (len > PartyNumberOffset) {
        const uint8_t* text = payload + PartyNumberOffset;
        const int available = len - PartyNumberOffset;
        while (length < available && text[length] != 0)
            ++length;
    }
    // room keeps Text's last byte free, so the text always stays zero-terminated.
    if (length > room) {
        context_.LogLine(ReplyTag, QStringLiteral("Party number of %1 characters cut to %2").arg(length).arg(room));
        length = room;
    }
    // Only Text is replaced; Line and State keep what the lookup set.
    std::memset(state.Text, 0, sizeof state.Text);
    if (length > 0)
        std::memcpy(state.Text, payload + PartyNumberOffset, static_cast<size_t>(length));
    if (context_.Config.QLIN)
        emit lineStateChanged(state);
    return 0;
}

// --- #: keys and dialling ---

int TData::KeyMessage(int mode, uint8_t* buf, int arg)
{
    if (mode == 1)
        return KeyMessage(mode, static_cast<const uint8_t*>(buf), arg);
    if (mode != 0)
        return 0;
    // Built from the command as it stands when the request is sent.
    const TStates& command = QlinCommand;
    buf[0] = CmdKeys;
    buf[1] = static_cast<uint8_t>(command.Line & 0xFF);
    // Arguments 240 to 243 pick one key code and a 3-byte request; any other argument dials.
    if (arg >= FirstKeyArgument && arg < FirstKeyArgument + static_cast<int>(sizeof KeyCodes)) {
        buf[2] = KeyCodes[arg - FirstKeyArgument];
        return 3;
    }
    constexpr int textSize = static_cast<int>(sizeof command.Text);
    // Example: when Text holds 0123456789 and a zero, arg 1 takes "01234567" and arg 9 takes "89";
    // an argument of 0 or past the text builds only 18 and the line.
    const int start = arg - 1;  // arg is the 1-based position of the first character to dial
    int taken = 0;
    if (start >= 0 && start < textSize) {
        while (taken < DialCodesPerRequest && start + taken < textSize && command.Text[start + taken] != '\0')
            ++taken;
    }
    if (taken > 0) {
        const std::vector<uint8_t> codes =
            EncodeDigits(std::string_view(command.Text + start, static_cast<size_t>(taken)), DialCodesPerRequest);
        std::memcpy(buf + 2, codes.data(), static_cast<size_t>(taken));
    }
    return 2 + taken;
}

int TData::KeyMessage(int mode, const uint8_t* payload, int len)
{
    if (mode != 1)
        return 0;
    if (!HasStatus(payload, len, "#"))
        return MissingStatus;
    // The status is returned as it is.
    return payload[0];
}

// --- counters and lines ---

int TData::BuildCountersWrite(uint8_t* buf) const
{
    buf[0] = CmdWriteItem;
    buf[1] = ItemCounters;
    buf[2] = 0;
    int length = 3;
    // Four bytes a line; with all 56 lines the request is 3 + 224 = 227 bytes, within
    // RequestBufferSize.
    for (int i = 0; i < LineTableCount; ++i) {
        const TLineEntry& entry = LineTable[static_cast<size_t>(i)];
        buf[length++] = entry.SmsCount;
        buf[length++] = entry.VoiceCount;
        buf[length++] = entry.FaxCount;
        buf[length++] = entry.Reserved;
    }
    return length;
}

int TData::BuildSlotClear(uint8_t* buf, int slot) const
{
    buf[0] = CmdWriteItem;
    buf[1] = ItemMessageSlot;
    buf[2] = static_cast<uint8_t>(slot);
    // 251 zero bytes follow the three header bytes.
    std::memset(buf + 3, 0, SlotClearLength - 3);
    return SlotClearLength;
}

int TData::FindLine(std::string_view number) const
{
    // An empty text would match lines whose number is not known.
    if (number.empty())
        return NoLine;
    for (int i = 0; i < LineTableCount; ++i) {
        const TLineEntry& entry = LineTable[static_cast<size_t>(i)];
        // strnlen bounds the number to its 5 bytes; the match is exact, so "12" does not find line
        // "123".
        if (number == std::string_view(entry.Number, strnlen(entry.Number, sizeof entry.Number)))
            return i;
    }
    return NoLine;
}

TLineEntry* TData::FindEntry(std::string_view number)
{
    const int index = FindLine(number);
    return index == NoLine ? nullptr : &LineTable[static_cast<size_t>(index)];
}

void TData::SetCounters(std::string_view number, int sms, int fax, int voice, int reserved)
{
    TLineEntry* entry = FindEntry(number);
    if (!entry)
        return;
    // Values wrap modulo 256: 300 is stored as 44. A number no line has changes nothing.
    entry->SmsCount = static_cast<uint8_t>(sms);
    entry->FaxCount = static_cast<uint8_t>(fax);
    entry->VoiceCount = static_cast<uint8_t>(voice);
    entry->Reserved = static_cast<uint8_t>(reserved);
}

void TData::AddCounters(std::string_view number, int sms, int fax, int voice, int reserved)
{
    TLineEntry* entry = FindEntry(number);
    if (!entry)
        return;
    // The sums wrap as well: 250 plus 10 leaves 4.
    entry->SmsCount = static_cast<uint8_t>(entry->SmsCount + sms);
    entry->FaxCount = static_cast<uint8_t>(entry->FaxCount + fax);
    entry->VoiceCount = static_cast<uint8_t>(entry->VoiceCount + voice);
    entry->Reserved = static_cast<uint8_t>(entry->Reserved + reserved);
}

void TData::ClearCounters()
{
    // Only lines up to the count are cleared; entries past it keep their values.
    for (int i = 0; i < LineTableCount; ++i) {
        TLineEntry& entry = LineTable[static_cast<size_t>(i)];
        entry.SmsCount = entry.VoiceCount = entry.FaxCount = entry.Reserved = 0;
    }
}

std::string TData::LineNumber(int index) const
{
    // Out-of-range indexes, negative ones included, give an empty text.
    if (index < 0 || index >= LineTableCount)
        return {};
    const TLineEntry& entry = LineTable[static_cast<size_t>(index)];
    return std::string(entry.Number, strnlen(entry.Number, sizeof entry.Number));
}

QString TData::DescribePacket(TPacketDirection direction, const uint8_t* bytes, int length, int command,
                              bool showBytes) const
{
    return RenderPacket(context_.Nls, direction, bytes, length, command, showBytes);
}

int TData::BuildRequest(char kind, int32_t argument, uint8_t* buf)
{
    switch (kind) {
    case 'C': return ConfigMessage(0, buf);
    case 'I': return IdentityMessage(0, buf);
    case 'V': return LineListMessage(0, buf);
    case 'A': return LineStateMessage(0, buf);
    case 'X': return Command14Message(0, buf);
    case 'U': return BillingMessage(0, buf);
    case 'S': return SlotMessage(0, buf);
    case 'M': return BuildCountersWrite(buf);
    case '#': return KeyMessage(0, buf, argument);
    // The Y argument is a packed lookup; only its party goes into the request.
    case 'Y': return PartyMessage(0, buf, TPartyLookup::Unpack(argument).Party);
    // An unknown kind builds nothing.
    default: return 0;
    }
}

QString TData::DescribeRequest(const uint8_t* bytes, int length, bool showBytes) const
{
    return DescribePacket(TPacketDirection::Request, bytes, length, 0, showBytes);
}

bool TData::AppendBillingRecord(const QString& fileName, const QByteArray& text, QString* error, bool* endedCutLine)
{
    QString why;
    const bool ok = AppendRecordToFile(fileName, text, &why, endedCutLine);
    // Every append's result sets the flag, so one success after failures lets the next request ask
    // for the next record, as long as BillingUnanswered is clear.
    BillingWriteFailed = ok ? 0 : 1;
    // why is filled on any failure, so the caller may pass a null error and still have the flag
    // set.
    if (error)
        *error = why;
    return ok;
}

}  // namespace varno
