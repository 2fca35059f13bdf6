// The floor under the wallet window's start: a bare WebKitGTK window, made the way the wallet
// makes its own (ephemeral context, the load started before the window), loading a one-line page
// that shows the same green dot the window benchmark looks for. Nothing of the wallet runs, so
// what this takes is the toolkit's and the web engine's own start on this machine.
// usage: qel-webkit-floor   (on a display; runs until it is ended)
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><body style=\"margin:0;background:#0a0e13\">"
    "<div style=\"position:absolute;top:30px;right:120px;width:12px;height:12px;background:#4ade80\"></div>"
    "</body></html>";

}  // namespace

int main(int argc, char** argv) {
  // What the wallet does where there is no GPU render node (as on a virtual display).
  if (access("/dev/dri", F_OK) != 0) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  if (!gtk_init_check(&argc, &argv)) return 1;
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_object_unref(context);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
