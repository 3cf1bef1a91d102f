#include "shell/input_order.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/gobject_ptr.hpp"
#include "core/log.hpp"
#include "shell/bridge.hpp"

namespace velmora::shell {

// The embedded source of input_order.js.
std::string_view input_order_script_source();

std::string page_question(std::string_view ask) {
  return script_file_call(input_order_script_source(), nlohmann::json::array({{{"ask", ask}}}));
}

namespace {

struct gdk_event_refs {
  static void ref(GdkEvent* e) { gdk_event_ref(e); }
  static void unref(GdkEvent* e) { gdk_event_unref(e); }
};
// A kept reference on an event: held, put back, or handed over and still
// remembered, so that no later event takes its address.
using event_ptr = gobject_ptr<GdkEvent, gdk_event_refs>;

// Rounds of asking in a row in which the page's count did not move before the
// page is taken as stalled: its input is still on its way, or some of it
// never reaches it. Only the teacher's next click (or close request) lets a
// held click go then; nothing is let go on the count standing still alone,
// since on a busy machine keys still queued can stand still that long.
constexpr int still_rounds_to_stall = 2;
// Keys held behind a click whose count has stood still this many rounds go
// anyway: the page may never count that click (a press WebKit keeps for
// itself), and the teacher must not type into nothing. On a busy machine a
// click on its way stands still for a few rounds, not for these.
constexpr int still_rounds_to_let_keys_go = 40;
// While the page is stalled it is asked again at this pace rather than at
// once, round after round: the answer decides, the pace only spares the CPU.
constexpr guint stalled_asking_ms = 50;
// Key events handed over and remembered, so that one WebKit hands back (a
// key the page left unhandled) passes again without being held or counted:
// far more than WebKit keeps in flight.
constexpr std::size_t remembered_keys = 256;

// Keys released and mouse buttons pressed or released.
struct counts {
  std::uint64_t keys = 0;
  std::uint64_t clicks = 0;
};

struct held_event {
  event_ptr event;
  bool is_key;
  // What came to the view before this event.
  counts before;
};

bool is_key(GdkEventType type) {
  return type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE;
}

bool is_button(GdkEventType type) {
  return type == GDK_BUTTON_PRESS || type == GDK_BUTTON_RELEASE;
}

struct guard {
  GtkWindow* window;
  WebKitWebView* view;
  std::string label;
  // What came to the view in this document (held or handed over), what the
  // page counted at its last answer, and what the teacher went past: keys
  // her click went past while the page was stalled, clicks keys went past,
  // taken as never reaching the page from then on. `excess` is what the page
  // counted beyond what it was handed, taken off its counts.
  counts came;
  counts seen;
  counts given_up;
  counts excess;
  // The page counted more than it was handed: its counts are believed again
  // once they have stood still.
  bool ahead = false;
  std::deque<event_ptr> handed_keys;
  // Bumped with every new document or web process: answers of an earlier one
  // are not this document's counts.
  std::uint64_t generation = 0;
  // Held events in their order, and those put back, which pass when they come
  // again.
  std::deque<held_event> held;
  std::vector<event_ptr> replaying;
  std::int64_t held_since_us = 0;
  // The rounds of asking: one at a time, each sent once the previous answer
  // came back; the counts the previous answer gave, and how many answers in a
  // row they have not moved.
  bool asking = false;
  bool have_previous = false;
  counts previous_seen;
  int still_rounds = 0;
  int rounds = 0;
  // The next round, while the page is stalled.
  guint next_round = 0;
  // Closing: the keys to wait for, whether the page's writes are being waited
  // for, and whether the window may now go.
  bool closing = false;
  std::uint64_t close_after_keys = 0;
  bool settling = false;
  bool may_close = false;
  // Answers still on their way; the guard outlives the window until they come.
  int calls = 0;
  bool alive = true;

  ~guard() {
    if (next_round) g_source_remove(next_round);
    if (view) {
      g_signal_handlers_disconnect_by_data(view, this);
      g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    }
  }

  // The count is watched from now: the answers before say nothing of a stall.
  void watch_afresh() {
    have_previous = false;
    still_rounds = 0;
  }

  // What the page has received, as far as it is believed.
  std::uint64_t keys_taken() const { return seen.keys - excess.keys + given_up.keys; }
  std::uint64_t clicks_taken() const { return seen.clicks - excess.clicks + given_up.clicks; }

  bool keys_done(std::uint64_t keys) const { return !ahead && keys_taken() >= keys; }
  bool clicks_done(std::uint64_t clicks) const { return !ahead && clicks_taken() >= clicks; }

  // What has been handed to the view: all that came but what is held.
  counts handed() const {
    counts out = came;
    for (const held_event& h : held) {
      const GdkEventType type = gdk_event_get_event_type(h.event.get());
      if (type == GDK_KEY_RELEASE) --out.keys;
      if (is_button(type)) --out.clicks;
    }
    return out;
  }

  void remember_handed_key(GdkEvent* event) {
    if (handed_keys.size() == remembered_keys) handed_keys.pop_front();
    handed_keys.push_back(event_ptr::share(event));
  }

  bool handed_before(GdkEvent* event) const {
    return std::any_of(handed_keys.begin(), handed_keys.end(),
                       [event](const event_ptr& e) { return e.get() == event; });
  }
};

void ask_page(guard* g);
void ask_later(guard* g);
void advance(guard* g);

void say_debug(const guard* g, const std::string& what) {
  core::log_debug("velmora::shell", "window `" + g->label + "`: " + what);
}

void say_warn(const guard* g, const std::string& what) {
  core::log_warn("velmora::shell", "window `" + g->label + "`: " + what);
}

// Whether the page can still answer at all: its view is there. A page that
// does not answer for a while (WebKit's "unresponsive") is most often only
// slow, on a busy machine: that alone lets nothing go (see on_event).
bool page_can_answer(const guard* g) {
  return g->view != nullptr;
}

bool page_not_answering(const guard* g) {
  return g->view && !webkit_web_view_get_is_web_process_responsive(g->view);
}

// The page's count has not moved over the last rounds of asking.
bool stalled(const guard* g) {
  return g->still_rounds >= still_rounds_to_stall;
}

void put_back(guard* g, event_ptr event) {
  if (is_key(gdk_event_get_event_type(event.get()))) g->remember_handed_key(event.get());
  g->replaying.push_back(event);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_display_put_event(gtk_widget_get_display(GTK_WIDGET(g->window)), event.get());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// The teacher went past the keys the page has not counted: they are taken as
// never reaching it, in this document.
void give_up_keys(guard* g) {
  g->ahead = false;
  const std::uint64_t handed = g->handed().keys;
  if (handed > g->keys_taken()) g->given_up.keys += handed - g->keys_taken();
}

void give_up_clicks(guard* g, std::uint64_t clicks) {
  g->ahead = false;
  if (clicks > g->clicks_taken()) g->given_up.clicks += clicks - g->clicks_taken();
}

// Whether the first held event may go: a click once the keys before it are
// received, a key once the clicks before it are.
bool front_ready(const guard* g) {
  const held_event& h = g->held.front();
  return h.is_key ? g->clicks_done(h.before.clicks) : g->keys_done(h.before.keys);
}

// Puts back the held events that may go, in their order; all of them when
// the page cannot take input any more.
void release_ready(guard* g, bool all, const char* why) {
  bool clicks_released = false;
  bool keys_released = false;
  while (!g->held.empty() && (all || front_ready(g))) {
    held_event h = std::move(g->held.front());
    g->held.pop_front();
    (h.is_key ? keys_released : clicks_released) = true;
    if (g->view) put_back(g, std::move(h.event));
  }
  if (clicks_released || keys_released) {
    const std::int64_t waited_ms = (g_get_monotonic_time() - g->held_since_us) / 1000;
    const std::string what = clicks_released ? "click released" : "held keys released";
    say_debug(g, what + " (" + why + ") after " + std::to_string(g->rounds) + " rounds, " +
                     std::to_string(waited_ms) + " ms");
    g->held_since_us = g_get_monotonic_time();
  }
}

void finish_close(guard* g) {
  if (!g->closing || g->may_close) return;
  g->may_close = true;
  gtk_window_close(g->window);
}

void maybe_delete(guard* g) {
  if (!g->alive && g->calls == 0) delete g;
}

// The page's answer to a question, read as JSON; null when there is none.
nlohmann::json answer_of(GObject* source, GAsyncResult* result, gerror_ptr& error) {
  GError* raw = nullptr;
  auto value = gobject_ptr<JSCValue>::adopt(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw));
  error.reset(raw);
  if (!value || !jsc_value_is_string(value.get())) return nullptr;
  gchar_ptr text(jsc_value_to_string(value.get()));
  return nlohmann::json::parse(text.get(), nullptr, false);
}

void ask(guard* g, std::string_view question, GAsyncReadyCallback done, gpointer data) {
  ++g->calls;
  const std::string body = page_question(question);
  webkit_web_view_call_async_javascript_function(g->view, body.c_str(),
                                                 static_cast<gssize>(body.size()), nullptr, nullptr,
                                                 nullptr, nullptr, done, data);
}

void on_settled(GObject* source, GAsyncResult* result, gpointer data) {
  auto* g = static_cast<guard*>(data);
  --g->calls;
  gerror_ptr error;
  answer_of(source, result, error);
  if (!g->alive) {
    maybe_delete(g);
    return;
  }
  if (error)
    say_warn(g, std::string("closing without the page's last writes: ") + error->message);
  else
    say_debug(g, "the page's writes are done: closing");
  finish_close(g);
}

// The page finishes the writes still on its way; the window then goes.
void settle_page(guard* g) {
  if (g->settling || g->may_close) return;
  g->settling = true;
  if (!page_can_answer(g)) {
    finish_close(g);
    return;
  }
  say_debug(g, "keys taken: waiting for the page's writes");
  ask(g, "settled", &on_settled, g);
}

// Decides what the last answer allows: releases the events that may go, goes
// on closing, or asks again.
void advance(guard* g) {
  if (!g->alive) return;
  if (!page_can_answer(g)) {
    release_ready(g, true, "the view is gone");
    if (g->closing) settle_page(g);
    return;
  }
  release_ready(g, false, "every key taken");
  // Keys behind a click the page does not count: typing goes on.
  if (!g->held.empty() && g->held.front().is_key &&
      g->still_rounds >= still_rounds_to_let_keys_go) {
    say_warn(g, "the page did not count a click: the keys after it go");
    give_up_clicks(g, g->held.front().before.clicks);
    release_ready(g, false, "the click never counted");
  }
  if (g->closing && g->keys_done(g->close_after_keys)) settle_page(g);
  const bool waiting =
      !g->held.empty() || (g->closing && !g->settling && !g->keys_done(g->close_after_keys));
  if (waiting && stalled(g)) {
    ask_later(g);
  } else if (waiting) {
    ask_page(g);
  } else {
    g->watch_afresh();
    g->rounds = 0;
  }
}

struct count_call {
  guard* g;
  std::uint64_t generation;
};

// Takes the page's counts. Counts beyond what the window handed it mean input
// the window never saw: they are not believed until they stand still, and
// then taken off.
void take_counts(guard* g, const counts& now) {
  g->seen = now;
  ++g->rounds;
  const bool moved = !g->have_previous || g->seen.keys != g->previous_seen.keys ||
                     g->seen.clicks != g->previous_seen.clicks;
  g->still_rounds = moved ? 0 : g->still_rounds + 1;
  g->have_previous = true;
  g->previous_seen = g->seen;

  const counts handed = g->handed();
  const bool keys_ahead = g->seen.keys - g->excess.keys > handed.keys;
  const bool clicks_ahead = g->seen.clicks - g->excess.clicks > handed.clicks;
  if ((keys_ahead || clicks_ahead) && !g->ahead) {
    g->ahead = true;
    say_warn(g, "the page counted input the window never handed it (" +
                    std::to_string(g->seen.keys - g->excess.keys) + " keys for " +
                    std::to_string(handed.keys) + ", " +
                    std::to_string(g->seen.clicks - g->excess.clicks) + " clicks for " +
                    std::to_string(handed.clicks) + "): waiting until its count stands still");
  }
  if (g->ahead && stalled(g)) {
    if (keys_ahead) g->excess.keys = g->seen.keys - handed.keys;
    if (clicks_ahead) g->excess.clicks = g->seen.clicks - handed.clicks;
    g->ahead = false;
    say_debug(g, "the page's count stands still: counting from there");
  }
}

void on_count(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<count_call*>(data);
  guard* g = call->g;
  const bool same_document = call->generation == g->generation;
  delete call;
  --g->calls;
  g->asking = false;
  gerror_ptr error;
  const nlohmann::json answer = answer_of(source, result, error);
  if (!g->alive) {
    maybe_delete(g);
    return;
  }
  if (!same_document) {
    advance(g);
    return;
  }
  if (!error && answer.is_null() && !answer.is_discarded()) {
    // The page has no count (a page that is not ours): no input it takes
    // can be told, so what is held now goes, and closing goes on.
    release_ready(g, true, "the page has no count");
    if (g->closing) settle_page(g);
    return;
  }
  if (!answer.is_object() || !answer.value("keys", nlohmann::json()).is_number_unsigned() ||
      !answer.value("clicks", nlohmann::json()).is_number_unsigned()) {
    // No answer this round (the call failed on its way): asked again.
    ++g->still_rounds;
    advance(g);
    return;
  }
  take_counts(g, {answer["keys"].get<std::uint64_t>(), answer["clicks"].get<std::uint64_t>()});
  advance(g);
}

void ask_page(guard* g) {
  if (!g->alive || g->asking || !g->view) return;
  g->asking = true;
  ask(g, "seen", &on_count, new count_call{g, g->generation});
}

void ask_later(guard* g) {
  if (!g->alive || g->next_round) return;
  g->next_round = g_timeout_add(
      stalled_asking_ms,
      +[](gpointer data) -> gboolean {
        auto* me = static_cast<guard*>(data);
        me->next_round = 0;
        ask_page(me);
        return G_SOURCE_REMOVE;
      },
      g);
}

// A key with the Super key held, other than a modifier: the desktop's.
bool desktop_key(GdkEvent* event) {
  return (gdk_event_get_modifier_state(event) & GDK_SUPER_MASK) &&
         !gdk_key_event_is_modifier(event);
}

void hold(guard* g, GdkEvent* event, bool key) {
  if (g->held.empty()) {
    // A new hold: the count is watched from now.
    g->held_since_us = g_get_monotonic_time();
    g->rounds = 0;
    g->watch_afresh();
  }
  g->held.push_back({event_ptr::share(event), key, g->came});
}

// Every key event and button event on the view comes here first. A key or
// click the view is handed is counted as the page counts it (releases of
// keys, presses and releases of buttons), whatever the key: modifiers and
// locks included. Keys the window takes before the view (its shortcuts) never
// come here. A key the page leaves unhandled (a lock, a function key) is
// handed back by WebKit to the toolkit, and so passes here a second time, the
// same event: it passes on, counted once.
gboolean on_event(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
  auto* g = static_cast<guard*>(data);
  const GdkEventType type = gdk_event_get_event_type(event);
  const bool key = is_key(type);
  if (!key && !is_button(type)) return GDK_EVENT_PROPAGATE;
  for (auto it = g->replaying.begin(); it != g->replaying.end(); ++it)
    if (it->get() == event) {
      g->replaying.erase(it);
      return GDK_EVENT_PROPAGATE;
    }
  if (key) {
    if (g->handed_before(event)) return GDK_EVENT_PROPAGATE;
    if (desktop_key(event)) return GDK_EVENT_STOP;
    const bool counts_as_key = type == GDK_KEY_RELEASE;
    // A key goes once the page has received every click before it: a click
    // that passed at once is still on its way in the view's own queue.
    if ((g->held.empty() && g->clicks_done(g->came.clicks)) || !page_can_answer(g)) {
      g->remember_handed_key(event);
      if (counts_as_key) ++g->came.keys;
      return GDK_EVENT_PROPAGATE;
    }
    hold(g, event, true);
    if (counts_as_key) ++g->came.keys;
    ask_page(g);
    return GDK_EVENT_STOP;
  }
  // A release whose press is held stays behind it. A click that passes is
  // asked after at once, so that the keys typed next find it counted.
  if (g->held.empty() && (g->keys_done(g->came.keys) || !page_can_answer(g))) {
    ++g->came.clicks;
    ask_page(g);
    return GDK_EVENT_PROPAGATE;
  }
  // A page that WebKit finds unresponsive may be hung for good, or only slow;
  // a page whose count stands still may be missing a key that never comes,
  // or only be slow too. The teacher decides: her next click then lets every
  // held one through, in order. Until then nothing typed can be lost.
  if (!g->held.empty() && type == GDK_BUTTON_PRESS && (page_not_answering(g) || stalled(g))) {
    const bool hung = page_not_answering(g);
    hold(g, event, false);
    ++g->came.clicks;
    give_up_keys(g);
    give_up_clicks(g, g->came.clicks);
    release_ready(g, true, hung ? "the page cannot take keys" : "clicked again, the page stalled");
    return GDK_EVENT_STOP;
  }
  hold(g, event, false);
  ++g->came.clicks;
  ask_page(g);
  return GDK_EVENT_STOP;
}

// A new document, or a new web process, counts from nought; what was held for
// the one before is let through.
void start_counting_again(guard* g, const char* why) {
  ++g->generation;
  release_ready(g, true, why);
  g->came = g->seen = g->given_up = g->excess = counts{};
  g->ahead = false;
  g->handed_keys.clear();
  g->watch_afresh();
  if (g->closing) settle_page(g);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED)
    start_counting_again(static_cast<guard*>(data), "new document");
}

void on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  start_counting_again(static_cast<guard*>(data), "web process gone");
}

void on_responsive(GObject*, GParamSpec*, gpointer data) {
  auto* g = static_cast<guard*>(data);
  if (page_not_answering(g) && (!g->held.empty() || g->closing))
    say_debug(g, "the page does not answer: a click, or closing again, goes through now");
}

gboolean on_close_request(GtkWindow*, gpointer data) {
  auto* g = static_cast<guard*>(data);
  if (g->may_close || !g->view) return GDK_EVENT_PROPAGATE;
  // Asked again while the page does not answer: the window goes now.
  if (g->closing && page_not_answering(g)) {
    say_warn(g, "closing without waiting for a page that does not answer");
    g->may_close = true;
    return GDK_EVENT_PROPAGATE;
  }
  // Asked again while the page's count stands still: the keys it has not
  // taken are given up, and its writes are still waited for.
  if (g->closing && !g->settling && stalled(g)) {
    say_warn(g, "closing without the keys the page has not taken");
    give_up_keys(g);
    settle_page(g);
  }
  if (!g->closing) {
    if (g->held.empty()) g->watch_afresh();
    g->closing = true;
    g->close_after_keys = g->came.keys;
    g->held_since_us = g_get_monotonic_time();
    say_debug(g, "closing once the page has taken its keys and writes");
    advance(g);
  }
  return g->may_close ? GDK_EVENT_PROPAGATE : GDK_EVENT_STOP;
}

}  // namespace

void keep_clicks_behind_keys(GtkWindow* window, WebKitWebView* view, const std::string& label) {
  auto* g = new guard{window, view, label};
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&g->view));

  // On the view itself, before the view's own handlers: keys that reach it,
  // clicks meant for the page (the window's own title bar and buttons are
  // never held).
  GtkEventController* input = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
  g_signal_connect(input, "event", G_CALLBACK(&on_event), g);
  gtk_widget_add_controller(GTK_WIDGET(view), input);

  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), g);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&on_process_gone), g);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(&on_responsive), g);
  g_signal_connect(window, "close-request", G_CALLBACK(&on_close_request), g);
  // The guard goes with the window; an answer of the page still on its way
  // then finds it marked gone and frees it.
  g_object_set_data_full(
      G_OBJECT(window), "velmora-input-order", g, +[](gpointer data) {
        auto* me = static_cast<guard*>(data);
        me->alive = false;
        maybe_delete(me);
      });
}

}  // namespace velmora::shell
