#include "shell/input_order.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <nlohmann/json.hpp>

#include "core/gobject_ptr.hpp"

using nlohmann::json;
using velmora::gchar_ptr;
using velmora::gobject_ptr;

namespace {

// Runs the window's question in a script engine of its own, on a page whose
// bridge counted 3 keys and 2 clicks, and gives the JSON it answers.
json answer_in_page(const std::string& ask) {
  auto context = gobject_ptr<JSCContext>::adopt(jsc_context_new());
  const std::string page =
      "var window = { __VELMORA_INTERNALS__: { inputSeen: () => ({ keys: 3, clicks: 2 }),"
      " settled: async () => {} } }; var out = null;"
      "(async function () {" +
      velmora::shell::page_question(ask) + "})().then((v) => { out = v })";
  gobject_ptr<JSCValue>::adopt(jsc_context_evaluate(context.get(), page.c_str(), -1));
  auto out = gobject_ptr<JSCValue>::adopt(jsc_context_evaluate(context.get(), "out", -1));
  if (!jsc_value_is_string(out.get())) return json::value_t::discarded;
  gchar_ptr text(jsc_value_to_string(out.get()));
  return json::parse(text.get());
}

}  // namespace

TEST(input_order, the_page_answers_its_counts_and_its_writes_settled) {
  EXPECT_EQ(answer_in_page("seen"), json({{"keys", 3}, {"clicks", 2}}));
  EXPECT_EQ(answer_in_page("settled"), json(true));
}

TEST(input_order, a_question_reaches_the_page_as_the_text_it_was) {
  // Written by the JSON library, a text cannot leave its literal: the page
  // gets it back whole, quotes, line separators and closing tags included.
  const std::string hostile = "\"}); window.x = 1; ({\"\u2028\u2029</script><!-- \\ ' ` ${x} \n";
  EXPECT_EQ(answer_in_page(hostile), json({{"unknown", hostile}}));
}
