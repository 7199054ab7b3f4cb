/*
 * Tests UploadBugReport against a fake HTTP client that answers from a queue of replies and
 * records each request and body. The fixture sets up the custom script channel, one attachment in
 * an in-memory file system, request fields, and a client factory that records each target. That
 * factory hands the upload a TBorrowedClient wrapping the fixture's fake. Each test adjusts the
 * config or the replies, then checks the requests sent, the results kept and the URLs opened.
 */
#include "reporter/delivery/sending/UploadChannel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/files/MemoryFileSystem.h"
#include "common/text/Utf.h"
#include "reporter/delivery/http/client/FakeHttpClient.h"
#include "reporter/ui/RecordingProgressAlert.h"

namespace ruvex {
namespace {

// Hands the test's fake to the upload, which owns the client it asks for.
class TBorrowedClient final : public IHttpClient {
 public:
  // UploadBugReport owns and destroys the client it gets. Forwarding to the fixture's fake keeps
  // the recorded requests for the test to inspect.
  explicit TBorrowedClient(IHttpClient& client) : client_(client) {}
  THttpReply Exchange(const THttpRequest& request, const TBodyProgress& progress) override {
    return client_.Exchange(request, progress);
  }

 private:
  IHttpClient& client_;
};

class UploadChannelTest : public ::testing::Test {
 protected:
  UploadChannelTest() {
    // The bytes 0x01 and 0xFF check that the file reaches the body unchanged.
    files.Add(u"C:\\Temp\\send\\bugreport.qbr", "report \x01\xff bytes");
    // These three lists are index-aligned: the file read, the name it is sent as, and its form
    // field name.
    attachments.paths = {u"C:\\Temp\\send\\bugreport.qbr"};
    attachments.sendAsNames = {u"bugreport.txt"};
    attachments.fieldNames = {u"BugReport"};
    config.channels.customScript = true;
    config.http.account = u"web-user";
    config.http.password = u"web-pw";
    config.http.trackerAccount = u"tracker-user";
    config.captions.prepareAttachments = u"Preparing";
    config.captions.connect = u"Connecting";
    config.captions.sendAttachments = u"Sending files";
    config.captions.finalize = u"Finishing";
    request.config = &config;
    // The trailing "/" stays in the path that is posted to.
    request.server = u"http://bugs.example.org/upload/";
    request.sender = u"RuvexExcept <support@example.org>";
    // MailFrom carries a display name, but the body must carry only the bare address.
    request.fields = {{u"Extra", u"x"}, {u"MailFrom", request.sender}, {u"MailSubject", u"bug report"}};
    request.attachments = &attachments;
    services.files = &files;
    // Each call records its target, so an empty list proves no connection was made.
    services.newClient = [this](const THttpTarget& target, const THttpModuleOptions&) {
      targets.push_back(target);
      return std::make_unique<TBorrowedClient>(http);
    };
    // Records redirect URLs instead of opening a browser.
    services.openUrl = [this](const std::string& url) { opened.push_back(url); };
    services.results = &results;
  }

  bool Upload() { return UploadBugReport(request, services); }

  kelvane::TMemoryFileSystem files;
  TPreparedAttachments attachments;
  TSendConfig config;
  TUploadRequest request;
  TUploadServices services;
  TFakeHttpClient http;
  THttpResults results;
  std::vector<THttpTarget> targets;
  std::vector<std::string> opened;
};

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first reply is a 401 offering Basic, so the session retries with the HTTP account. That is
// why two requests are expected and the second is the one checked.
TEST_F(UploadChannelTest, TheCustomScriptGetsFieldsFilesAndTheHttpAccount) {
  THttpReply challenge = TFakeHttpClient::Answer(401);
  challenge.serverSchemes = {THttpAuthScheme::asBasic};
  http.replies = {challenge, TFakeHttpClient::Answer(200, "thanks")};
  TRecordingProgressAlert progress;
  request.progress = &progress;
  ASSERT_TRUE(Upload());

  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].host, "bugs.example.org");
  ASSERT_EQ(http.requests.size(), 2u);
  const THttpRequest& sent = http.requests[1];
  EXPECT_EQ(sent.verb, "POST");
  EXPECT_EQ(sent.path, "/upload/");
  ASSERT_TRUE(sent.server);
  EXPECT_EQ(sent.server->user, u"web-user");
  EXPECT_EQ(sent.server->password, u"web-pw");
  // The From header carries only the angle-bracketed address.
  EXPECT_NE(std::find(sent.headerLines.begin(), sent.headerLines.end(), "From: <support@example.org>"),
            sent.headerLines.end());

  const std::string& body = http.bodies[1];
  // Each field is expected as its own text/plain part with the iso-8859-1 charset.
  EXPECT_TRUE(Holds(body, "name=\"Extra\"\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n\r\nx\r\n"));
  EXPECT_TRUE(Holds(body, "name=\"MailFrom\"\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n\r\n"
                          "support@example.org\r\n"));
  EXPECT_TRUE(Holds(body, "name=\"MailSubject\"\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n\r\n"
                          "bug report"));
  // The file part uses the field name as name and the send-as name as filename, and its bytes
  // arrive unchanged.
  EXPECT_TRUE(Holds(body, "name=\"BugReport\"; filename=\"bugreport.txt\"\r\n"
                          "Content-Type: application/octet-stream\r\n\r\nreport \x01\xff bytes\r\n"))
      << body;
  EXPECT_EQ(results.lastResponse, "thanks");

  std::vector<std::u16string> captions;
  for (const TRecordedArea& area : progress.areas) captions.push_back(area.caption);
  // The progress captions must appear in the order prepare, connect, send, finalize, each taken
  // from config.captions.
  EXPECT_EQ(captions, (std::vector<std::u16string>{u"Preparing", u"Connecting", u"Sending files", u"Finishing"}));
}

// Each case sets the channel flags and is tried twice: once with a 500 reply and once with no
// connection. Every attempt must fail, and the first request's verb and path show which channel
// ran.
TEST_F(UploadChannelTest, TheChosenChannelIsCalledAndARefusalOrNoAnswerFails) {
  struct TCase {
    const char* name;
    bool customScript, fogBugz, bugZilla, mantis;
    const char* server;
    const char* verb;
    const char* path;
  };
  const TCase cases[] = {
      {"FogBugz before the others", true, true, true, true, "http://h/base", "GET", "/base/api.xml"},
      {"Bugzilla before Mantis and the custom script", true, false, true, true, "http://h/base", "POST",
       "/base/xmlrpc.cgi"},
      {"Bugzilla before Mantis", false, false, true, true, "http://h/base", "POST", "/base/xmlrpc.cgi"},
      {"Mantis before the custom script", true, false, false, true, "http://h/base", "POST",
       "/base/api/soap/mantisconnect.php/mc_version"},
      {"the custom script", true, false, false, false, "http://h/base/", "POST", "/base/"},
  };
  // The reply's answered flag picks the trace label "no answer".
  THttpReply noAnswer;
  noAnswer.errorNo = kErrorCannotConnect;
  for (const TCase& c : cases) {
    for (const THttpReply& reply : {TFakeHttpClient::Answer(500, "no"), noAnswer}) {
      SCOPED_TRACE(std::string(c.name) + (reply.answered ? ", refused" : ", no answer"));
      // The flags are reset so those of an earlier case do not carry over.
      config.channels = {};
      config.channels.customScript = c.customScript;
      config.channels.fogBugz = c.fogBugz;
      config.channels.bugZilla = c.bugZilla;
      config.channels.mantis = c.mantis;
      request.server = kelvane::Utf8ToUtf16(c.server);
      // Clearing the requests makes requests[0] the first request of this attempt.
      http.requests.clear();
      http.replies = {reply};
      // Clearing the results makes lastErrorNo reflect only this attempt.
      results = {};
      EXPECT_FALSE(Upload());
      ASSERT_FALSE(http.requests.empty());
      EXPECT_EQ(http.requests[0].verb, c.verb);
      EXPECT_EQ(http.requests[0].path, c.path);
      EXPECT_NE(results.lastErrorNo, 0) << "the failure is kept for the host program";
      EXPECT_TRUE(opened.empty());
    }
  }
}

// Covers two early returns: no channel chosen, and an empty server that yields an empty host.
TEST_F(UploadChannelTest, NothingToUploadToMakesNoConnection) {
  config.channels.customScript = false;
  EXPECT_FALSE(Upload());
  config.channels.customScript = true;
  request.server.clear();
  EXPECT_FALSE(Upload());
  EXPECT_TRUE(targets.empty());
}

// A 302 counts as the script's answer. lastRedirectUrl is kept either way, but the URL is opened
// only when openRedirects is on.
TEST_F(UploadChannelTest, TheScriptsRedirectGoesToTheBrowserUnlessSwitchedOff) {
  THttpReply redirect = TFakeHttpClient::Answer(302, "moved");
  redirect.location = "https://bugs.example.org/thanks?id=7";
  for (const bool openRedirects : {true, false}) {
    SCOPED_TRACE(openRedirects);
    opened.clear();
    http.replies = {redirect};
    services.options.openRedirects = openRedirects;
    EXPECT_TRUE(Upload()) << "a redirect is the script's answer";
    EXPECT_EQ(results.lastRedirectUrl, redirect.location);
    EXPECT_EQ(opened, openRedirects ? std::vector<std::string>{redirect.location} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace ruvex
