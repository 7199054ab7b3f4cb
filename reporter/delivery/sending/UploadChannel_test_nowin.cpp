// The upload channel end to end: the platform's client over loopback
// sockets to the stand-in servers, whose own parsers log what arrived.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/files/MemoryFileSystem.h"
#include "common/text/Utf.h"
#include "reporter/delivery/http/client/LoopbackScript.h"
#include "reporter/delivery/sending/UploadChannel.h"

namespace ruvex {
namespace {

using testing::FileLines;
using testing::Hex;

// Mixes non-ASCII UTF-8 bytes with "&" and angle brackets, so each tracker's encoding of the title
// is exercised.
const std::string kTitle = "Access violation in Gr\xc3\xbcn \xe4\xb8\xad & <Main>";
const std::string kDescription = "line 1\nline 2";
const std::string kCrc = "$1234abcd, $00000001, $00000002";
// The explicit length of 16 keeps the embedded NUL; a plain string literal would end there.
const std::string kContent("report \0\x01\xff bytes", 16);

// A tracker stand-in: its script in reporter/delivery/trackers/, the
// arguments after its log and request limit, and the path it serves.
struct TTracker {
  // The server script's file name under reporter/delivery/trackers/.
  const char* script;
  std::vector<std::string> extraArgs;
  // A pointer to member that selects which TSendChannels flag the upload sets.
  bool TSendChannels::*channel;
  const char* path;
};
const TTracker kFogBugz{"fogbugz_server.py", {"8"}, &TSendChannels::fogBugz, "/fb"};
const TTracker kBugzilla{"bugzilla_server.py", {}, &TSendChannels::bugZilla, "/bugs"};
const TTracker kMantis{"mantis_server.py", {}, &TSendChannels::mantis, "/mantis"};

class UploadChannelEndToEnd : public ::testing::Test {
 protected:
  // Fills the HTTP config fields and the machine details that IssueOf copies into each issue.
  UploadChannelEndToEnd() {
    files.Add(u"C:\\Temp\\send\\bugreport.qbr", kContent);
    attachments = {{u"C:\\Temp\\send\\bugreport.qbr"}, {u"bugreport.txt"}, {u"BugReport"}};
    config.http.title = kelvane::Utf8ToUtf16(kTitle);
    config.http.description = kelvane::Utf8ToUtf16(kDescription);
    config.http.project = u"Kelvane";
    config.http.area = u"Reporter";
    config.http.assignTo = u"rita";
    request.config = &config;
    request.sender = u"RuvexExcept <support@example.org>";
    // MailFrom has a display name, and the logs expect only the bare address.
    request.fields = {{u"Extra", u"x"}, {u"MailFrom", request.sender}};
    request.attachments = &attachments;
    request.computerName = u"PC-7";
    request.operatingSystem = u"Windows 10 build 19045";
    request.version = u"2.0";
    request.callstackCrc = kelvane::Utf8ToUtf16(kCrc);
    services.files = &files;
    services.results = &results;
  }

  // Points the request at the loopback server's port and the path the tracker serves.
  bool Upload(std::uint16_t port, const std::string& path) {
    request.server = kelvane::Utf8ToUtf16("http://127.0.0.1:" + std::to_string(port) + path);
    return UploadBugReport(request, services);
  }

  // The upload to a tracker's stand-in, which logs to log.
  bool UploadTo(const TTracker& tracker, const std::string& log) {
    // The log path and the "20" come first, then the tracker's own arguments.
    std::vector<std::string> args{log, "20"};
    args.insert(args.end(), tracker.extraArgs.begin(), tracker.extraArgs.end());
    testing::TLoopbackScript server(testing::SourcePath(std::string("reporter/delivery/trackers/") + tracker.script),
                                    args);
    // Port 0 means the server did not start, so the upload is not tried.
    if (server.Port() == 0) return false;
    // Clears every flag, then sets only this tracker's, so the precedence among trackers plays no
    // part.
    config.channels = {};
    config.channels.*tracker.channel = true;
    return Upload(server.Port(), tracker.path);
  }

  kelvane::TMemoryFileSystem files;
  TPreparedAttachments attachments;
  TSendConfig config;
  TUploadRequest request;
  THttpResults results;
  // Keeps the default newClient, so the platform's own client makes real socket connections.
  TUploadServices services;  // the platform's client: sockets here
};

// Each tracker must receive the issue fields and the attached file. The server logs values in hex,
// so bytes such as the NUL compare exactly.
TEST_F(UploadChannelEndToEnd, EachTrackerTakesTheIssueWithTheReportAttached) {
  struct TCase {
    const TTracker& tracker;
    std::u16string user, password;
    std::vector<std::string> logged;  // lines the server must have logged
  };
  // The passwords mix non-ASCII characters, spaces, "&" and "<", so the encoding of credentials is
  // exercised too.
  const TCase cases[] = {
      {kFogBugz, u"tester@example.org", u"p\u00e4ss w&rd",
       {"field Extra " + Hex("x"), "field MailFrom " + Hex("support@example.org"), "field sTitle " + Hex(kTitle),
        "field sEvent " + Hex(kDescription), "field sProject " + Hex("Kelvane"), "field sVersion " + Hex("2.0"),
        "field sComputer " + Hex("PC-7"), "field sCustomerEmail " + Hex("support@example.org"),
        "field sScoutDescription " + Hex(kCrc), "file File1 " + Hex("bugreport.txt") + " " + Hex(kContent)}},
      {kBugzilla, u"tester@example.org", u"pw \u00e4&<",
       {"create " + Hex("product,component,summary,version,description,op_sys,priority,severity,platform,assigned_to") +
            " " + Hex("Kelvane") + " " + Hex("Reporter") + " " + Hex(kTitle) + " " + Hex("2.0") + " " +
            Hex(kDescription) + " " + Hex("other") + " " + Hex("P2") + " " + Hex("normal") + " " + Hex("PC") + " " +
            Hex("rita"),
        "attach " + Hex("data") + " 42 " + Hex("bugreport.txt") + " " + Hex("bugreport.txt") + " text/plain " +
            Hex(kContent)}},
      {kMantis, u"tester", u"pw&<\u00e4",
       {"issue 1 2.0 5 30 70 " + Hex(kTitle) + " " + Hex("General") + " " + Hex("Windows 10") + " " + Hex(kDescription),
        "attach 123 " + Hex("bugreport.txt") + " text/plain " + Hex(kContent)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.tracker.script);
    const std::string log = testing::FreshLog(std::string("upload-channel-") + c.tracker.script);
    config.http.trackerAccount = c.user;
    config.http.trackerPassword = c.password;
    // On failure, the kept error text is printed.
    EXPECT_TRUE(UploadTo(c.tracker, log)) << kelvane::Utf16ToUtf8(results.lastErrorText);
    const std::vector<std::string> lines = FileLines(log);
    for (const std::string& line : c.logged)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
  // Checked after the loop: the last case is the Mantis server, whose issue id lands in results.
  EXPECT_EQ(results.mantisLastIssueId, "123");
}

// Each refusing tracker must fail, and the server's message must end up verbatim in lastErrorText.
TEST_F(UploadChannelEndToEnd, ATrackerRefusingTheAccountIsAFailure) {
  const std::pair<const TTracker&, std::u16string> cases[] = {
      {kFogBugz, u"Incorrect password or username"},
      {kBugzilla, u"The username or password you entered is not valid."},
  };
  config.http.trackerAccount = u"tester@example.org";
  config.http.trackerPassword = u"wrong";
  for (const auto& [tracker, error] : cases) {
    SCOPED_TRACE(tracker.script);
    EXPECT_FALSE(UploadTo(tracker, testing::FreshLog("upload-channel-refused")));
    EXPECT_EQ(results.lastErrorText, error);
  }
}

TEST_F(UploadChannelEndToEnd, TheCustomScriptsParserReadsFieldsAndFile) {
  testing::TLoopbackScript server(testing::SourcePath("reporter/delivery/http/upload/upload_server.py"), {"1"});
  // The fixture sets no channel, so this post goes to the custom script.
  config.channels.customScript = true;
  ASSERT_TRUE(Upload(server.Port(), "/upload/")) << kelvane::Utf16ToUtf8(results.lastErrorText);
  // The server's answer lists what its parser read, after the lengths.
  const std::string parsed = "from " + Hex("<support@example.org>") + "\n" +
                             "field " + Hex("Extra") + " " + Hex("x") + "\n" +
                             "field " + Hex("MailFrom") + " " + Hex("support@example.org") + "\n" +
                             "file " + Hex("BugReport") + " " + Hex("bugreport.txt") + " " + Hex(kContent) + "\n";
  // The response begins with lengths, so only its end is compared against the fields and the file
  // the parser read.
  EXPECT_TRUE(results.lastResponse.ends_with(parsed)) << results.lastResponse;
}

}  // namespace
}  // namespace ruvex
