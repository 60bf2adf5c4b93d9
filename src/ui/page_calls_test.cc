/*
 * Tests PageCalls against a fake back end whose Scan records its arguments, emits one progress
 * event, signals that it has started and then blocks on a shared future. That blocking lets a
 * second Scan arrive while the first still holds the slot. Further tests cover malformed calls,
 * the upload payload forms, the server-sent-event text, and EventHub numbering, waiting and
 * closing.
 */
#include "ui/page_calls.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <vector>

#include "ui/event_hub.h"

namespace corvane::ui {
namespace {

// Scans that wait until the test lets them finish, and record what they were asked.
class FakeBackend : public PageBackend {
 public:
  std::vector<std::string> ListTemplates() override { return {"a", "<b>"}; }
  Expected<std::string> Scan(const std::string& name, bool advanced,
                             const EventSink& emit) override {
    asked.push_back(name + (advanced ? " advanced" : " standard"));
    emit("scan:progress", ProgressPayload(1, 1, "DNS"));
    // started tells the test the slot is taken; finish keeps the scan running until the test
    // releases it.
    started.set_value();
    finish.wait();
    if (name == "bad") return Fail("load template \"bad\": not found");
    return std::string(R"({"scan_id":"crv_1"})");
  }
  std::vector<std::string> asked;
  std::promise<void> started;
  std::shared_future<void> finish;
};

TEST(PageCallsTest, CallsTheirArgumentsAndOneScanAtATime) {
  auto owned = std::make_unique<FakeBackend>();
  FakeBackend& backend = *owned;
  std::promise<void> finish;
  // A shared future lets the later scan wait on the same, already satisfied promise, so it returns
  // at once.
  backend.finish = finish.get_future().share();
  PageCalls calls(std::move(owned));
  std::vector<std::string> events;
  EventSink sink = [&](std::string_view name, const std::string& payload) {
    events.push_back(std::string(name) + " " + payload);
  };

  CallAnswer list = calls.Call("ListTemplates", "{}", sink);
  EXPECT_TRUE(list.ok);
  EXPECT_EQ(list.json, R"(["a","<b>"])");

  auto first = std::async(std::launch::async, [&] {
    return calls.Call("Scan", R"({"template":"x","advanced":true})", sink);
  });
  // Waiting here makes sure the second call arrives while the first holds the slot, not before the
  // first has begun.
  backend.started.get_future().wait();
  CallAnswer second = calls.Call("Scan", R"({"template":"y"})", sink);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(nlohmann::json::parse(second.json), kScanBusy);
  finish.set_value();
  CallAnswer done = first.get();
  EXPECT_TRUE(done.ok);
  EXPECT_EQ(done.json, R"({"scan_id":"crv_1"})");
  // Only the first scan reached the back end; the refused one recorded nothing and emitted no
  // event.
  EXPECT_EQ(backend.asked, std::vector<std::string>{"x advanced"});
  EXPECT_EQ(events,
            std::vector<std::string>{R"(scan:progress {"current":1,"total":1,"name":"DNS"})"});

  // The slot is free again, and a failing scan answers its error text.
  backend.started = {};
  CallAnswer bad = calls.Call("Scan", R"({"template":"bad","advanced":false})", sink);
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(nlohmann::json::parse(bad.json), "load template \"bad\": not found");
}

TEST(PageCallsTest, RefusesMalformedCalls) {
  PageCalls calls(std::make_unique<FakeBackend>());
  // Every case must fail before the back end is reached, so any emitted event fails the test.
  EventSink sink = [](std::string_view, const std::string&) { FAIL() << "no event expected"; };
  const std::pair<const char*, const char*> cases[] = {
      {"Scan", "not json"},
      {"Scan", "[]"},
      {"Scan", "{}"},
      {"Scan", R"({"template": 5})"},
      {"Scan", R"({"template": "x", "advanced": "yes"})"},
      {"Delete", "{}"},
  };
  for (auto [method, args] : cases) {
    CallAnswer a = calls.Call(method, args, sink);
    EXPECT_FALSE(a.ok) << method << " " << args;
    EXPECT_TRUE(nlohmann::json::parse(a.json).is_string()) << a.json;
  }
}

TEST(PageCallsTest, EventPayloadsAndTheirStreamForm) {
  EXPECT_EQ(UploadPayload({app::UploadState::kUploaded, ""}), R"({"ok":true})");
  EXPECT_EQ(UploadPayload({app::UploadState::kFailed, "post scan: 500"}),
            R"({"ok":false,"error":"post scan: 500"})");
  EXPECT_EQ(FormatServerSentEvent({7, "scan:progress", "{\"a\":\n1}"}),
            "id: 7\nevent: scan:progress\ndata: {\"a\": 1}\n\n");

  EventHub hub;
  EXPECT_EQ(hub.Publish("x", "1"), 1u);
  EXPECT_EQ(hub.Publish("y", "2"), 2u);
  // A zero wait returns at once with the events already kept after number 1.
  auto after1 = hub.WaitAfter(1, std::chrono::milliseconds(0));
  ASSERT_TRUE(after1.has_value());
  ASSERT_EQ(after1->size(), 1u);
  EXPECT_EQ((*after1)[0].name, "y");
  auto waiter =
      std::async(std::launch::async, [&] { return hub.WaitAfter(2, std::chrono::seconds(30)); });
  // Close wakes the waiter well before its 30-second limit, and the waiter answers nullopt.
  hub.Close();
  EXPECT_FALSE(waiter.get().has_value());
}

}  // namespace
}  // namespace corvane::ui
