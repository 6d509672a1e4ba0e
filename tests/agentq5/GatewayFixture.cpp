/*
 * Supports the gateway tests: temporary directories, file and maildir helpers, value snapshots of
 * the AQ5_Mailbox list the gateway returns, and a reader for the mail captured by the sendmail
 * script that SetUp writes. GatewayTest ties these together. AddMailbox collects config sections
 * that WriteConfig then writes, and Init starts the gateway on that config. Read fetches changes
 * into first_ and copies them into views, and ConfirmAll confirms that same list, so it must
 * follow a Read. TearDown shuts the gateway down after every test.
 */
#include "tests/agentq5/GatewayFixture.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace varno::agentq5::test {

TempDir::TempDir()
{
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array; the directory
    // is made with mode 0700.
    char pattern[] = "/tmp/aq5test.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

// The whole tree goes with the fixture, and errors are swallowed by RemoveTree.
TempDir::~TempDir() { RemoveTree(path_); }

void WriteFile(const std::string& path, const std::string& content, unsigned mode)
{
    {
        // The stream is closed by the inner block before chmod runs. A failed open sets the fail
        // bit too, so the one check covers both open and write.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << content;
        if (!file)
            throw std::runtime_error("cannot write " + path);
    }
    ::chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path)
{
    // A missing file leaves the buffer empty, so the result is an empty string, not an error.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool Exists(const std::string& path)
{
    struct stat info {};
    // lstat is used, so a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

void MakeMaildir(const std::string& path)
{
    ::mkdir(path.c_str(), 0700);
    for (const char* sub : {"/cur", "/new", "/tmp"})
        ::mkdir((path + sub).c_str(), 0700);
}

void RemoveTree(const std::string& path)
{
    // Links are removed, never followed.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr)
        return names;
    while (const dirent* entry = ::readdir(handle)) {
        // Dot entries, including . and .., are skipped, as is anything not reported as a regular
        // file; sorting gives a fixed order whatever readdir returns.
        if (entry->d_name[0] != '.' && entry->d_type == DT_REG)
            names.emplace_back(entry->d_name);
    }
    ::closedir(handle);
    std::sort(names.begin(), names.end());
    return names;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        // Past the deadline, done is asked once more, so a condition met during the last 20 ms
        // sleep still counts as success.
        if (std::chrono::steady_clock::now() > deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::string> MailboxView::With(uint32_t flags) const
{
    std::vector<std::string> found;
    for (const FolderView& folder : folders) {
        for (const MessageView& message : folder.messages) {
            // Flags must match exactly, not as a subset; each hit reads "folder/unique" and the
            // list is sorted.
            if (message.flags == flags)
                found.push_back(folder.name + "/" + message.unique);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

uint32_t MailboxView::IdOf(const std::string& unique) const
{
    for (const FolderView& folder : folders) {
        for (const MessageView& message : folder.messages) {
            if (message.unique == unique)
                return message.id;
        }
    }
    // An unknown unique name is a non-fatal test failure, and 0 comes back in place of an id.
    ADD_FAILURE() << "no message " << unique << " in mailbox " << label;
    return 0;
}

std::vector<MailboxView> ViewOf(const AQ5_Mailbox* first)
{
    std::vector<MailboxView> views;
    for (const AQ5_Mailbox* mailbox = first; mailbox != nullptr; mailbox = mailbox->Next) {
        MailboxView view;
        view.record = mailbox;
        view.index = mailbox->Index;
        view.readable = mailbox->Readable != 0;
        // Fields are fixed-size arrays that may fill up without a terminating zero; strnlen bounds
        // each copy by the field's size.
        view.owner = std::string(mailbox->Owner, strnlen(mailbox->Owner, sizeof mailbox->Owner));
        view.phone = std::string(mailbox->Phone, strnlen(mailbox->Phone, sizeof mailbox->Phone));
        view.label = std::string(mailbox->Label, strnlen(mailbox->Label, sizeof mailbox->Label));
        view.event = mailbox->Event;
        view.texts = mailbox->Texts;
        view.faxes = mailbox->Faxes;
        view.voice = mailbox->Voice;
        // Folders and messages keep the order of the gateway's linked lists.
        for (const AQ5_Folder* folder = mailbox->First; folder != nullptr; folder = folder->Next) {
            FolderView folderView;
            folderView.category = folder->Category;
            folderView.count = folder->Count;
            folderView.name = std::string(folder->Name, strnlen(folder->Name, sizeof folder->Name));
            for (const AQ5_Message* message = folder->First; message != nullptr; message = message->Next) {
                MessageView messageView;
                messageView.index = message->Index;
                messageView.flags = message->Flags;
                messageView.id = message->Id;
                messageView.unique = std::string(message->Unique, strnlen(message->Unique, sizeof message->Unique));
                folderView.messages.push_back(messageView);
            }
            view.folders.push_back(folderView);
        }
        views.push_back(view);
    }
    return views;
}

// The first view with that label wins; the pointer is into the vector and lives only as long as it
// does.
const MailboxView* Find(const std::vector<MailboxView>& read, const std::string& label)
{
    for (const MailboxView& view : read) {
        if (view.label == label)
            return &view;
    }
    return nullptr;
}

std::string SentMessage::Header(const std::string& name) const
{
    // Only the header block before the first blank line is searched, and names match
    // case-sensitively.
    const size_t end = message.find("\n\n");
    std::istringstream lines(message.substr(0, end));
    std::string line;
    std::string value;
    bool inField = false;
    while (std::getline(lines, line)) {
        // A continuation line, one starting with a space or tab, is appended with its whitespace;
        // "Subject: a" then " b" gives "a b".
        if (inField && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            value += line;
            continue;
        }
        if (inField)
            return value;
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':') {
            // The value starts two characters after the name, taking ": " as the separator.
            value = line.substr(name.size() + 2);
            inField = true;
        }
    }
    return inField ? value : std::string("<none>");
}

std::string SentMessage::Body() const
{
    const size_t end = message.find("\n\n");
    // With no blank line there is no body, and the result is empty.
    return end == std::string::npos ? std::string() : message.substr(end + 2);
}

void GatewayTest::SetUp()
{
    root_ = temp_.Path();
    work_ = root_ + "/work";
    config_ = root_ + "/gateway.ini";
    ::mkdir(work_.c_str(), 0700);
    ::mkdir((root_ + "/sent").c_str(), 0700);
    // Behaviour switched by marker files: fail (always), fail-once, hang-once, hang.
    sendmail_ = root_ + "/sendmail.sh";
    // The script records each argument in brackets on one line, then its standard input, into
    // sent/<nanoseconds>.tmp, and renames that to .msg, so Sent never reads a half-written
    // message. The fail marker makes every call fail; the -once markers are deleted on first use;
    // both hang markers touch "hanging" before sleeping.
    WriteFile(sendmail_,
              "#!/bin/sh\n"
              "dir='" +
                  root_ +
                  "'\n"
                  "if [ -e \"$dir/fail\" ]; then echo 'mail system down' >&2; exit 1; fi\n"
                  "if [ -e \"$dir/fail-once\" ]; then rm -f \"$dir/fail-once\"; exit 1; fi\n"
                  "if [ -e \"$dir/hang-once\" ]; then rm -f \"$dir/hang-once\"; touch \"$dir/hanging\"; sleep 30; fi\n"
                  "if [ -e \"$dir/hang\" ]; then touch \"$dir/hanging\"; sleep 30; fi\n"
                  "out=\"$dir/sent/$(date +%s%N)\"\n"
                  "{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; printf '\\n'; cat; } > \"$out.tmp\"\n"
                  "mv \"$out.tmp\" \"$out.msg\"\n",
              0755);
    // Setting AGENTQ5_TEST_DEBUG to any value turns on debug level 2.
    SetDebugLevel(::getenv("AGENTQ5_TEST_DEBUG") != nullptr ? 2 : 0);
}

void GatewayTest::TearDown()
{
    DeInicializaceQ5Komunikace();
    ::unsetenv("AGENTQ5_NO_INOTIFY");
}

std::string GatewayTest::AddMailbox(const std::string& label, const std::string& owner, const std::string& phone,
                                    bool folders)
{
    ::mkdir((root_ + "/mail").c_str(), 0700);
    std::string maildir = root_ + "/mail/" + label;
    MakeMaildir(maildir);
    if (folders) {
        MakeMaildir(maildir + "/.Fax");
        MakeMaildir(maildir + "/.Voice");
    }
    // Sections only build up in memory; they reach the file only when WriteConfig is called
    // afterwards.
    mailboxSections_ += "[Mailbox " + label + "]\nOwner=" + owner + "\nPhone=" + phone + "\nMaildir=" + maildir + "\n";
    return maildir;
}

void GatewayTest::WriteConfig(const std::string& gatewayExtra, const std::string& tail)
{
    // gatewayExtra lands inside [Gateway], after the fixed keys; tail goes after the mailbox
    // sections.
    WriteFile(config_, "; test gateway\n[Gateway]\nUser=agent\nSendmail=" + sendmail_ + " -t -i\nTimeout=1\nRetry=1\n" +
                           gatewayExtra + "\n" + mailboxSections_ + tail);
}

int GatewayTest::Init(const std::string& user, const std::string& password)
{
    return InicializaceQ5Komunikace(config_.c_str(), user.c_str(), work_.c_str(), password.c_str());
}

std::vector<MailboxView> GatewayTest::Read(int32_t mode)
{
    // Params are zeroed apart from Mode; first_ is cleared first so a failed read leaves no stale
    // list for ConfirmAll.
    AQ5_Params params{};
    params.Mode = mode;
    first_ = nullptr;
    EXPECT_EQ(NactiZmenyVeSchrankach(&first_, &params), 0);
    return ViewOf(first_);
}

void GatewayTest::ConfirmAll() { EXPECT_EQ(PotvrdPreneseniZmenVeSchrankach(&first_), 0); }

bool GatewayTest::Settle()
{
    // Reads and confirms changes until FastTest reports 0, sleeping 100 ms per round, for at most
    // 10 seconds.
    return WaitUntil(
        [this] {
            if (FastTest() == 0)
                return true;
            Read(AQ5_MODE_CHANGES);
            ConfirmAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return false;
        },
        10000);
}

void GatewayTest::Deliver(const std::string& maildir, const std::string& unique, const std::string& folder)
{
    const std::string base = folder.empty() ? maildir : maildir + "/" + folder;
    // Written in tmp/ and then renamed into new/, so the gateway never sees a partial message; a
    // failed rename ends the test.
    WriteFile(base + "/tmp/" + unique, "From: someone@example.net\nSubject: test\n\nhello\n");
    ASSERT_EQ(::rename((base + "/tmp/" + unique).c_str(), (base + "/new/" + unique).c_str()), 0) << unique;
}

namespace {

// The file of a message in new/ or cur/, found by its unique name.
std::string MessageFile(const std::string& base, const std::string& unique)
{
    for (const char* sub : {"/new/", "/cur/"}) {
        for (const std::string& name : FilesIn(base + sub)) {
            // Matches the bare name or the name with a ":2," info suffix; new/ is searched before
            // cur/.
            if (name == unique || name.rfind(unique + ":2,", 0) == 0)
                return base + sub + name;
        }
    }
    return {};
}

}  // namespace

void GatewayTest::MoveToCur(const std::string& maildir, const std::string& unique, const std::string& flags,
                            const std::string& folder)
{
    const std::string base = folder.empty() ? maildir : maildir + "/" + folder;
    const std::string from = MessageFile(base, unique);
    ASSERT_FALSE(from.empty()) << unique;
    // The old flags are dropped; unique "m1" with flags "S" becomes cur/m1:2,S.
    ASSERT_EQ(::rename(from.c_str(), (base + "/cur/" + unique + ":2," + flags).c_str()), 0);
}

void GatewayTest::RemoveMessage(const std::string& maildir, const std::string& unique, const std::string& folder)
{
    const std::string base = folder.empty() ? maildir : maildir + "/" + folder;
    const std::string file = MessageFile(base, unique);
    ASSERT_FALSE(file.empty()) << unique;
    ASSERT_EQ(::unlink(file.c_str()), 0);
}

std::vector<SentMessage> GatewayTest::Sent() const
{
    std::vector<SentMessage> sent;
    for (const std::string& name : FilesIn(root_ + "/sent")) {
        // Files whose names do not end in .msg, such as a .tmp still being written, are skipped.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".msg") != 0)
            continue;
        const std::string text = ReadFile(root_ + "/sent/" + name);
        SentMessage message;
        const size_t lineEnd = text.find('\n');
        const std::string arguments = text.substr(0, lineEnd);
        // The first line "[-t][-i]" yields the arguments "-t" and "-i"; parsing stops at the first
        // piece that does not open with a bracket.
        for (size_t at = 0; at < arguments.size();) {
            const size_t close = arguments.find(']', at);
            if (arguments[at] != '[' || close == std::string::npos)
                break;
            message.arguments.push_back(arguments.substr(at + 1, close - at - 1));
            at = close + 1;
        }
        // Everything after the first line is the message as the script received it on standard
        // input.
        message.message = lineEnd == std::string::npos ? std::string() : text.substr(lineEnd + 1);
        sent.push_back(message);
    }
    return sent;
}

}  // namespace varno::agentq5::test
