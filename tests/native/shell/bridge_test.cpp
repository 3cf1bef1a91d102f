/*
 * Checks the native side of the link between pages and the application: the script text sent to a
 * page, the test of a page's address, the reading of messages from it, single-use replies and the
 * fan-out of events. The script and message tests compare plain text and JSON. The reply tests
 * observe answers through a call_probe, and the event test installs a deliverer that records each
 * delivery as a string.
 */
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "call_probe.hpp"
#include "shell/event_hub.hpp"
#include "shell/page_protocol.hpp"
#include "shell/reply.hpp"

using nlohmann::json;

TEST(bridge, values_reach_a_page_only_as_json_literals) {
  // Gathers characters that could end a string literal, a line, a comment or a script element,
  // plus a control character and a non-ASCII letter. U+2028 and U+2029 count as line ends in older
  // JavaScript.
  const std::string hostile = "\"); alert(1); (\"\u2028\u2029</script><!-- \\ ' ` ${x} \n\t\x01é";
  std::string script =
      velmora::shell::script_call("f", json::array({hostile, {{"k", hostile}}, 7}));
  // Nothing but ASCII, no raw line break: the text cannot leave its literal.
  for (unsigned char ch : script) {
    // The loop variable is unsigned on purpose: as a signed char, a byte of 0x80 or more would be
    // negative and pass this check.
    EXPECT_LT(ch, 0x80);
    EXPECT_NE(ch, '\n');
  }
  ASSERT_EQ(script.substr(0, 2), "f(");
  // Both ends are asserted first because the slice below relies on them. It drops two characters
  // in front and one behind, so "f(7)" leaves "7".
  ASSERT_EQ(script.back(), ')');
  // The arguments, read back as the JSON array they were written as.
  json back = json::parse("[" + script.substr(2, script.size() - 3) + "]");
  EXPECT_EQ(back, json::array({hostile, {{"k", hostile}}, 7}));
}

TEST(bridge, the_user_script_calls_the_embedded_bridge_with_its_start_values) {
  std::string source(velmora::shell::bridge_script_source());
  EXPECT_NE(source.find("__VELMORA_INTERNALS__"), std::string::npos);
  std::string script = velmora::shell::bridge_user_script("print-window", {{"platform", "linux"}});
  // Searching backwards from position 0 can match only at the start, so this is a starts-with test
  // on the first 40 characters.
  EXPECT_EQ(script.rfind(source.substr(0, 40), 0), 0u);
  // The keys appear in alphabetical order because nlohmann::json sorts object keys by default.
  // Facts and homepage were not passed, so they show up as an empty object and an empty string.
  EXPECT_NE(
      script.find(
          R"({"facts":{},"homepage":"","label":"print-window","os":{"platform":"linux"},"pathSep":"/"}))"),
      std::string::npos);
  // The product's site reaches the page as a JSON string, whatever it holds.
  script = velmora::shell::bridge_user_script("main", {}, "https://x.fr/\"</script>");
  EXPECT_NE(script.find(R"("homepage":"https://x.fr/\"</script>")"), std::string::npos) << script;
  // So do the application's start-up facts, a folder name with a quote and a
  // closing tag among them.
  script = velmora::shell::bridge_user_script(
      "main", {}, "", {{"dataFolderRefusal", {{"source", "/m\"</script><script>x()"}}}});
  // The raw literal needs its own delimiter, since the text holds a parenthesis followed by a
  // quote, which would end a plain one.
  EXPECT_NE(
      script.find(R"js("facts":{"dataFolderRefusal":{"source":"/m\"</script><script>x()"}})js"),
      std::string::npos)
      << script;
}

TEST(bridge, only_pages_of_our_origin_are_local) {
  // The bare origin must pass without a trailing slash, yet the first address in the next list,
  // which merely begins with the same text, must fail. A simple prefix comparison would not do.
  for (const char* uri :
       {"velmora://localhost", "velmora://localhost/", "velmora://localhost/1/2?x"})
    EXPECT_TRUE(velmora::shell::is_our_page(uri)) << uri;
  for (const char* uri : {"velmora://localhost.evil/", "https://localhost/", "about:blank",
                          "velmora://other/", "asset://localhost/x"})
    EXPECT_FALSE(velmora::shell::is_our_page(uri)) << uri;
}

TEST(reply, answers_once_and_a_dropped_reply_rejects) {
  velmora::testing::call_probe first;
  {
    auto c = first.make("x");
    c.answer->resolve(json(1));
    c.answer->reject("late");
    c.answer->resolve(json(2));
  }
  // Checked after the scope has ended, so letting go of an answered reply must not add a second
  // answer either.
  EXPECT_EQ(first.current().count, 1);
  EXPECT_EQ(first.current().value, 1);

  velmora::testing::call_probe dropped;
  { auto c = dropped.make("x"); }
  // Here the reply is released without any answer, which must still reach the caller, as a
  // rejection with a fixed text.
  EXPECT_EQ(dropped.current().count, 1);
  EXPECT_FALSE(dropped.current().ok);
  EXPECT_EQ(dropped.current().value, velmora::shell::unanswered_text);
}

TEST(reply, an_answer_from_another_thread_arrives_on_the_main_loop) {
  velmora::testing::call_probe probe;
  auto c = probe.make("x");
  std::thread([answer = c.answer] { answer->resolve(json("done")); }).join();
  // Gives up the test's own hold on the reply. The thread has already finished, yet the count
  // below is still 0: resolving only queues the answer, and it arrives during wait().
  c.answer.reset();
  EXPECT_EQ(probe.current().count, 0);
  EXPECT_EQ(probe.wait().value, "done");
}

TEST(event_hub, an_emit_reaches_every_listener_of_the_event_the_emitters_own_included) {
  velmora::shell::event_hub hub;
  std::vector<std::string> seen;
  // Each delivery becomes label:handler:event:payload:id, so one string comparison checks all five
  // values and their order.
  hub.set_deliverer([&](const std::string& label, long long handler, const json& event) {
    seen.push_back(label + ":" + std::to_string(handler) + ":" + event["event"].get<std::string>() +
                   ":" + event["payload"].dump() + ":" +
                   std::to_string(event["id"].get<long long>()));
  });
  auto a = hub.listen("main", "print-data", 1);
  hub.listen("print-window", "print-data", 2);
  hub.listen("print-window", "other", 3);
  hub.emit("print-data", {{"x", 1}});
  // The handler number comes from the listening side and the id from the hub. The second listener
  // has 2 for both.
  EXPECT_EQ(seen, (std::vector<std::string>{"main:1:print-data:{\"x\":1}:" + std::to_string(a),
                                            "print-window:2:print-data:{\"x\":1}:2"}));
  seen.clear();
  // Only the named window is reached, although main listens to the same event; the null payload is
  // still delivered.
  hub.emit_to("print-window", "print-data", nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"print-window:2:print-data:null:2"}));
  seen.clear();
  hub.unlisten("main", "print-data", a);
  // Forgetting a window drops all its listeners, the one for the other event included, which is
  // why the count ends at 0.
  hub.forget_window("print-window");
  hub.emit("print-data", 1);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(hub.listener_count(), 0u);

  for (const char* name : {"log://log", "notify-error", "a_b:c/d"})
    EXPECT_TRUE(velmora::shell::is_valid_event_name(name)) << name;
  for (const char* name : {"", "a b", "é", "x;y"})
    EXPECT_FALSE(velmora::shell::is_valid_event_name(name)) << name;
}

TEST(bridge, a_message_nested_too_deep_is_refused_before_any_value_is_built) {
  // Wraps the value 1 in depth brackets inside an otherwise valid message, so nesting is the only
  // possible reason for a refusal.
  auto nested = [](std::size_t depth, const char* open, const char* close) {
    std::string args;
    for (std::size_t i = 0; i < depth; ++i) args += open;
    args += "1";
    for (std::size_t i = 0; i < depth; ++i) args += close;
    return R"({"cmd":"plugin:log|log","args":{"a":)" + args + "}}";
  };
  const std::string refused = "the message nests deeper than " +
                              std::to_string(velmora::shell::max_message_depth) + " levels";
  // The third text has as many brackets as the limit, and the two enclosing objects take it two
  // levels beyond.
  for (const auto& text : {nested(100000, "[", "]"), nested(100000, "{\"k\":", "}"),
                           nested(velmora::shell::max_message_depth, "[", "]")}) {
    auto read = velmora::shell::read_bridge_message(text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, refused);
  }
  // The limit counts the message's object and its arguments' object too.
  auto deepest =
      velmora::shell::read_bridge_message(nested(velmora::shell::max_message_depth - 2, "[", "]"));
  ASSERT_TRUE(deepest) << deepest.error().message;
  EXPECT_EQ(deepest->command, "plugin:log|log");
  // Brackets inside strings are text, not nesting.
  auto quoted = velmora::shell::read_bridge_message(R"({"cmd":"x","args":{"t":")" +
                                                    std::string(100000, '[') + R"(\"[{"}})");
  ASSERT_TRUE(quoted) << quoted.error().message;
  // The string holds 100000 brackets plus a quote, a bracket and a brace. The escaped quote counts
  // as one character and must not end the string for the depth count.
  EXPECT_EQ(quoted->args["t"].get<std::string>().size(), 100003u);
  // Shallow but unusable input gets one common message, whether it is empty, not an object, cut
  // short or has a command that is not a string.
  for (const char* bad : {"", "null", "[1]", "{\"cmd\":3}", "{\"cmd\":\"x\"", "{[[[["})
    EXPECT_EQ(velmora::shell::read_bridge_message(bad).error().message, "malformed bridge message")
        << bad;
}
