/*
 * Runs the show_in_folder command against a fake file manager on a private D-Bus session bus and
 * compares the URIs it received with the path sent. The bus must be up before the connection is
 * made, and the object and its name in place before the call. Method calls reach the fake through
 * the default main context, the one that the probe's wait turns.
 */
#include "commands/show_in_folder.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "call_probe.hpp"
#include "main/dispatcher.hpp"

namespace {

// A file manager on a private session bus that records what it was asked
// to show.
struct fake_file_manager {
  std::vector<std::string> shown;
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<fake_file_manager*>(data);
    if (std::string(method) == "ShowItems") {
      GVariantIter* uris = nullptr;
      const gchar* startup = nullptr;
      // The & makes startup, and uri below, point into params, so neither is freed; push_back
      // copies the text. The iterator is allocated and does need its free.
      g_variant_get(params, "(as&s)", &uris, &startup);
      const gchar* uri;
      while (g_variant_iter_next(uris, "&s", &uri)) self->shown.push_back(uri);
      g_variant_iter_free(uris);
    }
    // Without a reply the caller would wait for its D-Bus timeout. The null value stands for the
    // empty result that interface_xml declares.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
};

constexpr const char* interface_xml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' "
    "direction='in'/></method>"
    "</interface></node>";

}  // namespace

TEST(show_in_folder, asks_the_file_manager_over_dbus_to_show_the_file_selected) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  // Also points the session bus address of this process at the private bus, so it must come before
  // g_bus_get_sync.
  g_test_dbus_up(bus);
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(connection, nullptr);
  fake_file_manager manager;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
  GDBusInterfaceVTable vtable{&fake_file_manager::on_call, nullptr, nullptr, {}};
  guint object =
      g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                        info->interfaces[0], &vtable, &manager, nullptr, nullptr);
  guint name =
      g_bus_own_name_on_connection(connection, "org.freedesktop.FileManager1",
                                   G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
  // Wait until the name is on the bus.
  for (int i = 0; i < 200; ++i) g_main_context_iteration(nullptr, FALSE);

  velmora::testing::call_probe probe;
  // The space and the accent make the URI need escaping: é is the bytes C3 A9, hence %C3%A9.
  auto c = probe.make("show_in_folder", {{"path", "/tmp/Mes données/data.sqlite"}, {"extra", 1}});
  ASSERT_TRUE(velmora::app::dispatch_command(c));
  c.answer.reset();
  const auto& got = probe.wait();
  EXPECT_TRUE(got.ok) << got.value;
  EXPECT_EQ(got.value, nullptr);
  EXPECT_EQ(manager.shown,
            (std::vector<std::string>{"file:///tmp/Mes%20donn%C3%A9es/data.sqlite"}));

  g_bus_unown_name(name);
  g_dbus_connection_unregister_object(connection, object);
  g_dbus_node_info_unref(info);
  // Released before the bus goes down, since g_test_dbus_down waits for the shared session
  // connection to be destroyed.
  g_object_unref(connection);
  g_test_dbus_down(bus);
  g_object_unref(bus);
}
