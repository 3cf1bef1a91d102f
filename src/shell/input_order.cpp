#include "shell/input_order.hpp"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/gobject_ptr.hpp"
#include "core/log.hpp"

namespace velmora::shell {
namespace {

// Rounds of asking in a row in which the page's count did not move before the
// page is taken as stalled: its keys are still on their way, or one of them
// never reaches it. Only the teacher's next click (or close request) lets a
// held one go then; nothing is let go on the count standing still alone,
// since on a busy machine keys still queued can stand still that long.
constexpr int still_rounds_to_stall = 2;
// While the page is stalled it is asked again at this pace rather than at
// once, round after round: the answer decides, the pace only spares the CPU.
constexpr guint stalled_asking_ms = 50;

struct held_event {
  GdkEvent* event;
  // Key presses handed to the view before this event came.
  std::uint64_t keys_before;
};

// A key press counted, kept (with a reference, so that no later event takes
// its address) until the page has counted it too.
struct counted_key {
  GdkEvent* event;
  std::uint64_t number;
};
// Keys counted that the page has not reached yet, at most: far more than a
// typist gets ahead of even a slow page.
constexpr std::size_t longest_counted = 1024;

struct guard {
  GtkWindow* window;
  WebKitWebView* view;
  std::string label;
  // Key presses handed to the view in this document, the last count the page
  // gave, and the keys the teacher let go of: those her click went past while
  // the page was stalled, taken as never reaching it from then on.
  std::uint64_t sent = 0;
  std::uint64_t seen = 0;
  std::uint64_t given_up = 0;
  std::deque<counted_key> counted;
  // Bumped with every new document or web process: answers of an earlier one
  // are not this document's counts.
  std::uint64_t generation = 0;
  // Held events in their order, and those put back, which pass when they come
  // again.
  std::deque<held_event> held;
  std::vector<GdkEvent*> replaying;
  std::int64_t held_since_us = 0;
  // The rounds of asking: one at a time, each sent once the previous answer
  // came back; the count the previous answer gave, and how many answers in a
  // row it has not moved.
  bool asking = false;
  bool have_previous = false;
  std::uint64_t previous_seen = 0;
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
    for (const held_event& h : held) gdk_event_unref(h.event);
    forget_counted(UINT64_MAX);
  }

  // The count is watched from now: the answers before say nothing of a stall.
  void watch_afresh() {
    have_previous = false;
    still_rounds = 0;
  }

  // The page has counted the keys up to `number`; WebKit has handed back
  // those it left unhandled before it answered.
  void forget_counted(std::uint64_t number) {
    while (!counted.empty() && counted.front().number <= number) {
      gdk_event_unref(counted.front().event);
      counted.pop_front();
    }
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

bool keys_done(const guard* g, std::uint64_t keys) {
  return g->seen + g->given_up >= keys;
}

// The page's count has not moved over the last rounds of asking.
bool stalled(const guard* g) {
  return g->still_rounds >= still_rounds_to_stall;
}

void put_back(guard* g, GdkEvent* event) {
  g->replaying.push_back(event);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_display_put_event(gtk_widget_get_display(GTK_WIDGET(g->window)), event);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gdk_event_unref(event);
}

// Puts back the held events whose keys are done, in their order; all of them
// when the page cannot take keys any more.
// The teacher went past the keys the page has not counted: they are taken as
// never reaching it, in this document.
void give_up_keys(guard* g) {
  if (g->sent > g->seen + g->given_up) g->given_up = g->sent - g->seen;
}

void release_ready(guard* g, bool all, const char* why) {
  bool released = false;
  while (!g->held.empty() && (all || keys_done(g, g->held.front().keys_before))) {
    GdkEvent* event = g->held.front().event;
    g->held.pop_front();
    released = true;
    if (g->view) {
      put_back(g, event);
    } else {
      gdk_event_unref(event);
    }
  }
  if (released) {
    const std::int64_t waited_ms = (g_get_monotonic_time() - g->held_since_us) / 1000;
    say_debug(g, std::string("click released (") + why + ") after " + std::to_string(g->rounds) +
                     " rounds, " + std::to_string(waited_ms) + " ms");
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

void on_settled(GObject* source, GAsyncResult* result, gpointer data) {
  auto* g = static_cast<guard*>(data);
  --g->calls;
  GError* raw = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw);
  gerror_ptr error(raw);
  if (value) g_object_unref(value);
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
  ++g->calls;
  static const char* body =
      "const internals = window.__VELMORA_INTERNALS__;"
      "if (internals && internals.settled) await internals.settled();"
      "return true;";
  webkit_web_view_call_async_javascript_function(g->view, body, -1, nullptr, nullptr, nullptr,
                                                 nullptr, &on_settled, g);
}

// Decides what the last answer allows: releases the clicks whose keys are
// done, goes on closing, or asks again.
void advance(guard* g) {
  if (!g->alive) return;
  if (!page_can_answer(g)) {
    release_ready(g, true, "the view is gone");
    if (g->closing) settle_page(g);
    return;
  }
  release_ready(g, false, "every key taken");
  if (g->closing && keys_done(g, g->close_after_keys)) settle_page(g);
  const bool waiting =
      !g->held.empty() || (g->closing && !g->settling && !keys_done(g, g->close_after_keys));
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

void on_count(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<count_call*>(data);
  guard* g = call->g;
  const bool same_document = call->generation == g->generation;
  delete call;
  --g->calls;
  g->asking = false;
  GError* raw = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw);
  gerror_ptr error(raw);
  if (!g->alive) {
    if (value) g_object_unref(value);
    maybe_delete(g);
    return;
  }
  if (!same_document) {
    if (value) g_object_unref(value);
    advance(g);
    return;
  }
  if (!value || !jsc_value_is_number(value)) {
    if (value) g_object_unref(value);
    if (error && g_error_matches(error.get(), WEBKIT_JAVASCRIPT_ERROR,
                                 WEBKIT_JAVASCRIPT_ERROR_SCRIPT_FAILED)) {
      // The page has no count (a page that is not ours): no key it takes can
      // be told, so what is held now goes, and closing goes on.
      release_ready(g, true, "the page has no count");
      if (g->closing) settle_page(g);
      return;
    }
    // No answer this round (the call failed on its way): asked again.
    ++g->still_rounds;
    advance(g);
    return;
  }
  g->seen = static_cast<std::uint64_t>(jsc_value_to_double(value));
  g_object_unref(value);
  ++g->rounds;
  if (g->have_previous && g->seen == g->previous_seen) {
    ++g->still_rounds;
  } else {
    g->still_rounds = 0;
  }
  g->forget_counted(g->seen + g->given_up);
  g->have_previous = true;
  g->previous_seen = g->seen;
  advance(g);
}

void ask_page(guard* g) {
  if (!g->alive || g->asking || !g->view) return;
  g->asking = true;
  ++g->calls;
  // The bridge's page script counts them (src/shell/bridge.js).
  static const std::string script = "window.__VELMORA_INTERNALS__.keysSeen()";
  webkit_web_view_evaluate_javascript(g->view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, &on_count,
                                      new count_call{g, g->generation});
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

// Every key press that reaches the view is handed to WebKit, which sends it to
// the page as a key event: the page counts each one it receives, whatever the
// key (modifiers and locks included), so both sides count the same presses.
// Keys the window takes before the view (its shortcuts) never come here. A
// key the page leaves unhandled (a lock, a function key) is handed back by
// WebKit to the toolkit, and so passes here a second time, the same event: it
// is counted once, by its event, kept until the page has counted it.
gboolean on_key(GtkEventControllerKey* controller, guint, guint, GdkModifierType, gpointer data) {
  auto* g = static_cast<guard*>(data);
  GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
  if (event) {
    for (const counted_key& k : g->counted)
      if (k.event == event) return GDK_EVENT_PROPAGATE;
    if (g->counted.size() == longest_counted) {
      gdk_event_unref(g->counted.front().event);
      g->counted.pop_front();
    }
    g->counted.push_back({gdk_event_ref(event), g->sent + 1});
  }
  ++g->sent;
  return GDK_EVENT_PROPAGATE;
}

gboolean on_event(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
  auto* g = static_cast<guard*>(data);
  const GdkEventType type = gdk_event_get_event_type(event);
  if (type != GDK_BUTTON_PRESS && type != GDK_BUTTON_RELEASE) return GDK_EVENT_PROPAGATE;
  for (auto it = g->replaying.begin(); it != g->replaying.end(); ++it)
    if (*it == event) {
      g->replaying.erase(it);
      return GDK_EVENT_PROPAGATE;
    }
  // A release whose press is held stays behind it.
  if (g->held.empty() && (keys_done(g, g->sent) || !page_can_answer(g))) return GDK_EVENT_PROPAGATE;
  // A page that WebKit finds unresponsive may be hung for good, or only slow;
  // a page whose count stands still may be missing a key that never comes,
  // or only be slow too. The teacher decides: her next click then lets every
  // held one through, in order. Until then nothing typed can be lost.
  if (!g->held.empty() && type == GDK_BUTTON_PRESS && (page_not_answering(g) || stalled(g))) {
    const bool hung = page_not_answering(g);
    g->held.push_back({gdk_event_ref(event), g->sent});
    give_up_keys(g);
    release_ready(g, true, hung ? "the page cannot take keys" : "clicked again, the page stalled");
    return GDK_EVENT_STOP;
  }
  if (g->held.empty()) {
    // A new hold: the count is watched from now.
    g->held_since_us = g_get_monotonic_time();
    g->rounds = 0;
    g->watch_afresh();
  }
  g->held.push_back({gdk_event_ref(event), g->sent});
  ask_page(g);
  return GDK_EVENT_STOP;
}

// A new document, or a new web process, counts from nought; what was held for
// the one before is let through.
void start_counting_again(guard* g, const char* why) {
  ++g->generation;
  g->sent = g->seen = g->given_up = 0;
  g->forget_counted(UINT64_MAX);
  g->watch_afresh();
  release_ready(g, true, why);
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
    g->close_after_keys = g->sent;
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

  // Both on the view itself: keys that reach it, clicks meant for the page
  // (the window's own title bar and buttons are never held).
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(&on_key), g);
  gtk_widget_add_controller(GTK_WIDGET(view), keys);

  GtkEventController* clicks = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(clicks, GTK_PHASE_CAPTURE);
  g_signal_connect(clicks, "event", G_CALLBACK(&on_event), g);
  gtk_widget_add_controller(GTK_WIDGET(view), clicks);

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
