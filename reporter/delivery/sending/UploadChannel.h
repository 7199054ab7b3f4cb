#pragma once
// The upload channel: one bug report to the custom script or to the bug
// tracker the config chooses, over one HTTP session to "HttpServer".
#include <functional>
#include <memory>
#include <string>

#include "common/files/FileSystem.h"
#include "reporter/delivery/http/upload/HttpModuleOptions.h"
#include "reporter/delivery/http/upload/RedirectOpener.h"
#include "reporter/delivery/sending/DeliveryChannels.h"

namespace ruvex {

using THttpClientFactory = std::function<std::unique_ptr<IHttpClient>(const THttpTarget&, const THttpModuleOptions&)>;

// What differs between the program and the tests.
struct TUploadServices {
  THttpModuleOptions options;
  bool alwaysUtf8 = false;  // AlwaysUtf8
  THttpClientFactory newClient = CreatePlatformHttpClient;
  kelvane::IFileSystem* files = nullptr;  // null: the platform's files
  // The custom script's redirect, when HttpOpenRedirects is on and it is an openable URL.
  std::function<void(const std::string& url)> openUrl = OpenInDefaultBrowser;
  THttpResults* results = nullptr;  // none: the last error, response and Mantis issue id are not kept
};

// FogBugz, Bugzilla or Mantis, the first that is chosen, else the custom
// script (whose server keeps its trailing "/"). True only when the
// server took the report: a custom script's 2xx or redirect, a tracker's
// new case, bug or issue with its attachments.
bool UploadBugReport(const TUploadRequest& request, const TUploadServices& services);

}  // namespace ruvex
