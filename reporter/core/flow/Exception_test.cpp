/*
 * Tests the exception object: how its message and class are shown, how its properties layer over
 * the module settings, the form cache carried from one exception to the next, the callbacks on
 * report changes and on completion, the report cache, bounded waiting for completion and the
 * one-shot first-time tests. The fixture gives the executable module a settings block that holds
 * only AutoRestart = 60 and makes those the main settings. Each Make then builds a fresh exception
 * over those settings and the fake flow services.
 */
#include "reporter/core/flow/Exception.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "reporter/core/flow/FakeFlowServices.h"
#include "reporter/core/properties/SettingsBlock.h"
#include "reporter/core/settings/FakeSettingsHost.h"

using namespace ruvex;

namespace {

constexpr ModuleHandle kExe{0x400000};

class ExceptionTest : public ::testing::Test {
 protected:
  ExceptionTest() {
    TREProperty autoRestart;
    autoRestart.name = "AutoRestart";
    autoRestart.typ = ptInteger;
    autoRestart.vInt = 60;
    host.modules[kExe].path = u"C:\\Apps\\Kelvane.exe";
    // Only AutoRestart is written, so every other property reads its default unless the exception
    // sets it.
    host.modules[kExe].block = *WriteSettingsBlock({autoRestart});
    env.SetMainSettings(RESettings(env, kExe));
  }
  std::shared_ptr<TIREException> Make(TExceptionData data = {}) {
    return std::make_shared<TIREException>(env, env.MainSettings(), data, fake.services);
  }
  TFakeSettingsHost host;
  TLocalSettingsAnchor anchor;
  TSettingsEnvironment env{host, anchor};
  TFakeFlow fake;
};

}  // namespace

// Trailing dots and exclamation marks become a single dot: "Disk full!!" gives "Disk full.",
// "Stop.!." gives "Stop.", an empty message gives ".", and an inner dot as in "a.b" still gets a
// final dot.
TEST(ExceptionTexts, ShownMessage) {
  struct TCase {
    std::u16string_view message, shown;
  } cases[] = {{u"Disk full!!", u"Disk full."}, {u"Disk full.", u"Disk full."}, {u"", u"."},
               {u"Stop.!.", u"Stop."},         {u"a.b", u"a.b."}};
  for (const auto& c : cases) EXPECT_EQ(ShownExceptMessage(c.message), c.shown);
}

// A frozen exception shows as EFrozen whatever its class list says. An empty list shows Unknown,
// and otherwise the first class is shown. An abort needs the exact name "EAbort" in the chain, so
// "EAbortive" does not count.
TEST(ExceptionTexts, ShownClassAndAbortTest) {
  EXPECT_EQ(ShownExceptClass(etFrozen, {u"EAccessViolation"}), u"EFrozen");
  EXPECT_EQ(ShownExceptClass(etNormal, {}), u"Unknown");
  EXPECT_EQ(ShownExceptClass(etNormal, {u"EConvertError", u"Exception"}), u"EConvertError");
  EXPECT_TRUE(IsAbortException({u"EMyAbort", u"EAbort", u"Exception"}));
  EXPECT_FALSE(IsAbortException({u"EAbortive", u"Exception"}));
}

// Reads fall from the exception's own value to the module's and then to the default. Setters
// change only the exception's copy, so the main settings still read 60 and false.
TEST_F(ExceptionTest, PropertiesReadPrivateThenModuleThenDefaults) {
  auto e = Make();
  IREException& intf = *e;
  EXPECT_EQ(intf.GetAutoRestart(), 60) << "the module's own value";
  EXPECT_FALSE(intf.GetAutoSend()) << "the default";
  intf.SetAutoRestart(5);
  intf.SetAutoSend(true);
  EXPECT_EQ(intf.GetAutoRestart(), 5);
  EXPECT_TRUE(intf.GetAutoSend());
  EXPECT_EQ(env.MainSettings()->GetAutoRestart(), 60) << "the module's settings stay as they were";
  EXPECT_FALSE(env.MainSettings()->GetAutoSend());
  EXPECT_TRUE(e->IsValid());
}

// Both exceptions share env, so what the first one fills is read by the second. Items matched by
// name take the cached text and checked state, and an item the cache lacks keeps its empty text.
TEST_F(ExceptionTest, WhatAFormHeldIsOfferedAgainForTheNextException) {
  const TAssistantFormState contact{true, {{u"NameEdit", false, u"Ada"}, {u"MemCheck", true, u"", true}}};
  static_cast<IRESettingsEx&>(*Make()).FillFormCache({contact});
  std::vector<TAssistantFormState> next{{false, {{u"NameEdit", false}, {u"MemCheck", true}, {u"Other", false}}}};
  static_cast<const IRESettingsEx&>(*Make()).ReadFormCache(next);
  EXPECT_EQ(next[0].items[0].text, u"Ada");
  EXPECT_TRUE(next[0].items[1].checked);
  EXPECT_EQ(next[0].items[2].text, u"");
}

TEST_F(ExceptionTest, FrozenShowsTheFreezeMessage) {
  TExceptionData data;
  data.type = etFrozen;
  data.message = u"ignored";
  auto e = Make(data);
  EXPECT_EQ(e->GetExceptClass(), u"EFrozen");
  EXPECT_EQ(e->GetExceptMessage(), e->GetPropStr("FrozenMsg"));
}

// Registering calls the callback once at once. Registering again under the same key only makes it
// critical and does not call it. After that, each header change calls it with complete false, and
// MarkComplete calls it with true. Once unregistered, it gets no calls and no critical callback
// remains.
TEST_F(ExceptionTest, CallbacksAreCalledOnRegistrationAndOnChangesAndReRegistrationOnlyUpdatesCritical) {
  auto e = Make();
  std::vector<std::pair<bool, std::u16string>> calls;
  auto callback = [&calls](bool complete, const std::u16string& report, IREException&) {
    calls.emplace_back(complete, report);
  };
  const int key = 0;
  e->RegisterBugReportCallback(&key, callback, false);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(e->CriticalBugReportCallbackExists());

  e->RegisterBugReportCallback(&key, callback, true);
  EXPECT_EQ(calls.size(), 1u) << "not called again";
  EXPECT_TRUE(e->CriticalBugReportCallbackExists());

  e->GetBugReportHeader()->SetContent(u"executable", u"Kelvane.exe");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls.back().second, u"executable : Kelvane.exe");
  e->MarkComplete();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_TRUE(calls.back().first);

  e->UnregisterBugReportCallback(&key);
  e->GetBugReportHeader()->SetContent(u"executable", u"Other.exe");
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_FALSE(e->CriticalBugReportCallbackExists());
}

// With an empty header the report starts with two CRLFs. Then come the section title and its lines
// in CRLF, with the empty line shown as ".". SetBugReport's text holds only until the next change
// rebuilds the report.
TEST_F(ExceptionTest, ReportCacheFollowsChangesAndSetBugReport) {
  auto e = Make();
  e->GetBugReportSections()->SetContent(u"main thread:", u"a\n\nb");
  EXPECT_EQ(e->GetBugReport(false, 0), u"\r\n\r\nmain thread:\r\na\r\n.\r\nb");
  e->SetBugReport(u"replaced");
  EXPECT_EQ(e->GetBugReport(false, 0), u"replaced");
  e->GetBugReportHeader()->SetContent(u"x", u"1");
  EXPECT_EQ(e->GetBugReport(false, 0).substr(0, 5), u"x : 1");
}

// A 20 ms wait before completion returns false. After MarkComplete, even a wait of -1 returns
// true.
TEST_F(ExceptionTest, WaitingForTheCompleteReportIsBounded) {
  auto e = Make();
  EXPECT_FALSE(e->WaitComplete(20));
  e->MarkComplete();
  EXPECT_TRUE(e->WaitComplete(-1));
}

// A critical callback running inside MarkComplete gets the complete report with a 5000 ms wait,
// and all of this finishes within 2 s. During the callback, another thread's zero wait still
// fails.
TEST_F(ExceptionTest, ACallbackToldOfTheCompleteReportGetsItWithoutWaitingForItself) {
  auto e = Make();
  e->GetBugReportHeader()->SetContent(u"x", u"1");
  std::u16string asked;
  bool otherThreadWaited = true;
  const char key = 0;
  e->RegisterBugReportCallback(
      &key,
      [&](bool complete, const std::u16string&, IREException& intf) {
        if (!complete) return;
        asked = intf.GetBugReport(true, 5000);  // the automatic send asks like this
        std::thread([&] { otherThreadWaited = !e->WaitComplete(0); }).join();
      },
      true);
  const auto started = std::chrono::steady_clock::now();
  e->MarkComplete();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(asked.substr(0, 5), u"x : 1");
  EXPECT_TRUE(otherThreadWaited) << "others still wait until the callbacks are done";
}

// Each first-time test answers true once per exception and false after that.
TEST_F(ExceptionTest, FirstTimeTestsSucceedOnce) {
  auto e = Make();
  EXPECT_TRUE(e->FirstAutoSave());
  EXPECT_FALSE(e->FirstAutoSave());
  EXPECT_TRUE(e->FirstCompleteCallback());
  EXPECT_FALSE(e->FirstCompleteCallback());
}
