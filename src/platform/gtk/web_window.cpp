#include "platform/gtk/web_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "platform/gtk/window_icons.h"
#include "platform/window_geometry.h"

namespace qel::platform::gtk {

namespace {

// The document's own address: it is loaded from text, so it has none but this.
constexpr const char* kDocumentURI = "about:blank";

// As if sent by a server with the document: inline scripts and styles, images only as data:
// URIs, no fetches, frames, forms or plug-ins. The window's document needs nothing else.
constexpr const char* kContentPolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
    "font-src data:; connect-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

bool isWebAddress(std::string_view uri) { return uri.starts_with("http://") || uri.starts_with("https://"); }

// The same document, or a place inside it (#...).
bool isOwnDocument(std::string_view uri) {
  return uri == kDocumentURI || (uri.starts_with(kDocumentURI) && uri[std::string_view(kDocumentURI).size()] == '#');
}

}  // namespace

struct WebWindow::Impl {
  WebWindowOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool loaded = false;
  std::string failure;

  // Sizes from the monitor the window opens on: GTK's work area and scale factor are in its own
  // units, so both go to physical pixels (the scale standing for 96 DPI per step) and back.
  void placeWindow() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    int scale = 1;
    WorkArea area;
    if (monitor != nullptr) {
      scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
      GdkRectangle r{};
      gdk_monitor_get_workarea(monitor, &r);
      if (r.width > 0 && r.height > 0) {
        area = {r.x * scale, r.y * scale, (r.x + r.width) * scale, (r.y + r.height) * scale};
      }
    }
    const WindowGeometry g = ComputeWindowGeometry(96 * scale, area);
    gtk_window_set_default_size(GTK_WINDOW(window), g.width / scale, g.height / scale);
    GdkGeometry hints{};
    hints.min_width = g.min_width / scale;
    hints.min_height = g.min_height / scale;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_move(GTK_WINDOW(window), g.x / scale, g.y / scale);
  }

  // The page's own background, when it names a colour GTK reads.
  bool backgroundColor(GdkRGBA* rgba) const {
    return !options.background.empty() && gdk_rgba_parse(rgba, options.background.c_str());
  }

  // The page's own background from the first frame: the view itself until the document paints
  // (WebKit otherwise starts white), and the window behind it.
  void paintViewBackground() {
    GdkRGBA rgba{};
    if (backgroundColor(&rgba)) webkit_web_view_set_background_color(view, &rgba);
  }

  void paintWindowBackground() {
    GdkRGBA rgba{};
    if (!backgroundColor(&rgba)) return;
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = fmt::format("window {{ background-color: {}; }}", options.background);
    if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr)) {
      gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    g_object_unref(css);
  }

  void setIcon() {
    GList* icons = nullptr;
    for (const IconImage& image : WindowIcons()) {
      GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
      if (loader == nullptr) break;
      if (gdk_pixbuf_loader_write(loader, image.png, image.length, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) icons = g_list_append(icons, g_object_ref(pixbuf));
      } else {
        gdk_pixbuf_loader_close(loader, nullptr);
      }
      g_object_unref(loader);
    }
    if (icons != nullptr) gtk_window_set_icon_list(GTK_WINDOW(window), icons);
    g_list_free_full(icons, g_object_unref);
  }

  static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value) || !self->options.on_call) return;
    char* text = jsc_value_to_string(value);
    std::string json = text != nullptr ? text : "";
    g_free(text);
    self->options.on_call(json);
  }

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw != nullptr ? raw : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && isOwnDocument(uri) &&
        (!self->loaded || uri != kDocumentURI)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    if (isWebAddress(uri) && self->options.on_web_link) self->options.on_web_link(uri);
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<Impl*>(data)->loaded = true;
  }

  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data) {
    return static_cast<Impl*>(data)->options.debug ? FALSE : TRUE;
  }

  // A web engine that ends before the document is up means the window cannot work; later, the
  // document is shown again (the program keeps its state, the page asks for it anew).
  static void onEngineEnded(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->loaded) {
      self->failure = reason == WEBKIT_WEB_PROCESS_CRASHED ? "the web engine stopped while starting"
                                                           : "the web engine ran out of memory while starting";
      gtk_widget_destroy(self->window);
      return;
    }
    self->loaded = false;
    const std::string& again = self->options.reload_html.empty() ? self->options.html : self->options.reload_html;
    webkit_web_view_load_html(view, again.c_str(), kDocumentURI);
  }

  static void onDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->window = nullptr;
    self->view = nullptr;
    gtk_main_quit();
  }
};

WebWindow::WebWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebWindow::~WebWindow() {
  if (impl_->window != nullptr) {
    g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
    gtk_widget_destroy(impl_->window);
  }
}

GtkWindow* WebWindow::window() const { return GTK_WINDOW(impl_->window); }

util::Result<std::unique_ptr<WebWindow>> WebWindow::Create(WebWindowOptions options) {
  // Without a GPU render node (a virtual display, a remote session) WebKit's DMA-BUF renderer
  // shows nothing; its shared-memory path works everywhere. A setting of the user's own wins.
  std::error_code ec;
  if (!std::filesystem::exists("/dev/dri", ec)) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);

  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  Impl* self = impl.get();

  // Ephemeral: cookies, storage and caches stay in memory and nothing is written to disk.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  if (context == nullptr) return util::fail("could not start the web engine");
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "qel");
  g_signal_connect(content, "script-message-received::qel", G_CALLBACK(Impl::onMessage), self);
  const std::string binding = fmt::format(
      "(function () {{\n"
      "  var post = window.webkit.messageHandlers.qel;\n"
      "  Object.defineProperty(window, '{}', {{ value: function (id, method, params) {{\n"
      "    post.postMessage(JSON.stringify({{ id: id, method: String(method),\n"
      "                                       params: params === undefined ? null : params }}));\n"
      "  }} }});\n"
      "}})();\n",
      self->options.call_function);
  WebKitUserScript* script = webkit_user_script_new(binding.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                   "user-content-manager", content, "default-content-security-policy",
                                                   kContentPolicy, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  if (view_widget == nullptr || !WEBKIT_IS_WEB_VIEW(view_widget)) return util::fail("could not make the web view");
  self->view = WEBKIT_WEB_VIEW(view_widget);

  WebKitSettings* settings = webkit_web_view_get_settings(self->view);
  webkit_settings_set_enable_developer_extras(settings, self->options.debug);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  g_signal_connect(self->view, "decide-policy", G_CALLBACK(Impl::onDecidePolicy), self);
  g_signal_connect(self->view, "load-changed", G_CALLBACK(Impl::onLoadChanged), self);
  g_signal_connect(self->view, "context-menu", G_CALLBACK(Impl::onContextMenu), self);
  g_signal_connect(self->view, "web-process-terminated", G_CALLBACK(Impl::onEngineEnded), self);
  self->paintViewBackground();
  // The web engine's process starts with the load: the sooner, the sooner the page shows, so the
  // window is made while it starts.
  webkit_web_view_load_html(self->view, self->options.html.c_str(), kDocumentURI);

  self->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(self->window), self->options.title.c_str());
  self->paintWindowBackground();
  self->placeWindow();
  self->setIcon();
  gtk_container_add(GTK_CONTAINER(self->window), view_widget);
  g_signal_connect(self->window, "destroy", G_CALLBACK(Impl::onDestroy), self);
  // Keyboard focus goes to the page whenever the window is activated.
  gtk_widget_grab_focus(view_widget);
  return std::unique_ptr<WebWindow>(new WebWindow(std::move(impl)));
}

util::Status WebWindow::Run() {
  if (impl_->window == nullptr) return util::fail(impl_->failure.empty() ? "the window is gone" : impl_->failure);
  gtk_widget_show_all(impl_->window);
  gtk_main();
  if (!impl_->failure.empty()) return util::fail(impl_->failure);
  return {};
}

void WebWindow::Evaluate(const std::string& script) {
  if (impl_->view == nullptr) return;
  webkit_web_view_evaluate_javascript(impl_->view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace qel::platform::gtk
