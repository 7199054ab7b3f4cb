/*
 * Sends one bug report over one HTTP session, either as a multipart post to a custom script or as
 * a new issue on the first tracker the config chooses. UploadBugReport checks the config and
 * server, asks the services' factory for one client, and wraps it in a THttpSession carrying the
 * HTTP account and proxy credentials. It then packs the request, config, attachments and services
 * into a TUploadContext. Either PostToScript or UploadToTracker reads that context. When
 * services.results is set, the last response, the tracker's issue id and the session's outcome are
 * written there.
 */
#include "reporter/delivery/sending/UploadChannel.h"

#include "common/text/Utf.h"
#include "reporter/delivery/http/upload/CustomScriptPost.h"
#include "reporter/delivery/trackers/Bugzilla.h"
#include "reporter/delivery/trackers/FogBugz.h"
#include "reporter/delivery/trackers/Mantis.h"

namespace ruvex {
namespace {

// Holds only references, so it must not outlive the call of UploadBugReport that builds it.
// basePath is the path left after the host is split off the server, and caption turns a caption
// name into the config's text.
struct TUploadContext {
  const TUploadRequest& request;
  const TSendConfig& config;
  const TPreparedAttachments& attachments;
  const TUploadServices& services;
  std::string basePath;
  TCaptionOf caption;
};

// Both upload paths use this. It copies each request field in the order given.
std::vector<TPostField> PostFields(const TUploadRequest& request) {
  std::vector<TPostField> fields;
  for (const auto& [name, content] : request.fields) fields.push_back({name, content});
  return fields;
}

// The attachments go as three index-aligned lists: file paths, the names sent, and the form field
// names.
bool PostToScript(THttpSession& session, const TUploadContext& c) {
  TCustomScriptJob job;
  job.path = c.basePath;
  job.mailFrom = c.request.sender;
  job.fields = PostFields(c.request);
  job.fieldNames = c.attachments.fieldNames;
  job.sendAsNames = c.attachments.sendAsNames;
  job.paths = c.attachments.paths;
  job.options.alwaysUtf8 = c.services.alwaysUtf8;
  job.options.rawUtf8Fields = c.services.options.rawUtf8Fields;
  job.options.bareMailFields = c.services.options.bareMailFields;
  job.openRedirects = c.services.options.openRedirects;
  const TCustomScriptResult result =
      PostMultipart(session, job, {c.services.files, c.request.progress, c.caption, c.services.openUrl});
  // The response is kept whether or not the post succeeded.
  if (c.services.results) c.services.results->lastResponse = result.response;
  return result.ok;
}

// The title, description, project, area and assignee come from the HTTP config, and the machine
// details come from the request.
TTrackerIssue IssueOf(const TUploadContext& c) {
  const THttpUploadConfig& http = c.config.http;
  TTrackerIssue issue;
  issue.title = http.title;
  issue.description = http.description;
  issue.project = http.project;
  issue.area = http.area;
  issue.assignTo = http.assignTo;
  issue.version = c.request.version;
  issue.computerName = c.request.computerName;
  issue.email = BareMailAddress(c.request.sender, c.services.alwaysUtf8);
  issue.operatingSystem = c.request.operatingSystem;
  issue.checksum = c.request.callstackCrc;
  issue.fields = PostFields(c.request);
  issue.sendAsNames = c.attachments.sendAsNames;
  issue.paths = c.attachments.paths;
  return issue;
}

bool UploadToTracker(THttpSession& session, const TUploadContext& c) {
  // The tracker logs in with its own account, while the HTTP account already sits in the session.
  const TTrackerAccount account{c.basePath, c.config.http.trackerAccount, c.config.http.trackerPassword};
  const TTrackerServices services{c.services.files, c.request.progress, c.caption};
  const TTrackerIssue issue = IssueOf(c);
  const TSendChannels& channels = c.config.channels;
  // The first set flag wins, in the order fogBugz, bugZilla, mantis. For the other two trackers an
  // id counts as success, and only the Mantis one is kept.
  if (channels.fogBugz) return TFogBugz(session, account, services).Upload(issue);
  if (channels.bugZilla) return TBugzilla(session, account, services).Upload(issue).has_value();
  // UploadBugReport calls this only when a tracker flag is set, so this return is reached only
  // when called otherwise.
  if (!channels.mantis) return false;
  const std::optional<std::string> id = TMantis(session, account, services).Upload(issue);
  if (id && c.services.results) c.services.results->mantisLastIssueId = *id;
  return id.has_value();
}

}  // namespace

// Returns false without connecting when there is no config, no upload channel, no factory, an
// empty host or a null client.
bool UploadBugReport(const TUploadRequest& request, const TUploadServices& services) {
  if (!request.config || !request.config->channels.AnyUpload() || !services.newClient) return false;
  const TSendConfig& config = *request.config;
  const THttpTarget target = SplitHttpServer(kelvane::Utf16ToUtf8(request.server), config.http.port, config.http.ssl);
  if (target.host.empty()) return false;
  const std::unique_ptr<IHttpClient> client = services.newClient(target, services.options);
  if (!client) return false;

  THttpSession session(*client, {config.http.account, config.http.password, services.options.proxyUser,
                                 services.options.proxyPassword});
  // Stands in as an empty set when the request carries no attachments. It must outlive context,
  // which refers to it.
  const TPreparedAttachments none;
  const TUploadContext context{request, config, request.attachments ? *request.attachments : none, services,
                               target.path, [&config](std::u16string_view name) { return config.captions.Of(name); }};
  // A tracker takes precedence over the custom script.
  const TSendChannels& channels = config.channels;
  // Any tracker flag sends the report to a tracker, even when customScript is also set.
  const bool uploaded = channels.fogBugz || channels.bugZilla || channels.mantis ? UploadToTracker(session, context)
                                                                                   : PostToScript(session, context);
  // This runs after success and failure alike, so the host program can see why an upload failed.
  if (services.results) KeepSessionResults(session, *services.results);
  return uploaded;
}

}  // namespace ruvex
