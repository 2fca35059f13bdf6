/*
 * Runs one native file chooser from a request and reports the outcome as a path, an empty string
 * or an error. The filter text is parsed into GTK filters first, and for saving the suggested name
 * also supplies a default extension. Saving may show the dialog several times, until the final
 * path needs no further question or its replacement is agreed to.
 */
#include "platform/gtk/file_dialog.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>

#include "platform/file_filters.h"

namespace qel::platform::gtk {
namespace {

// The native chooser is a GObject but not a widget, so its reference is dropped instead of calling
// gtk_widget_destroy.
struct GObjectUnref {
  void operator()(void* p) const { g_object_unref(p); }
};

// A file that the default extension turned the typed name into may exist; the chooser only asked
// about the name as typed.
bool confirmReplace(GtkWindow* parent, const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                                          "A file named \"%s\" already exists. Do you want to replace it?",
                                          name.c_str());
  gtk_window_set_title(GTK_WINDOW(box), "QEL Wallet");
  const int answer = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  // Closing the box without an answer gives another response, which counts as No.
  return answer == GTK_RESPONSE_YES;
}

}  // namespace

util::Result<std::string> RunFileDialog(const FileDialogRequest& request, GtkWindow* parent) {
  std::unique_ptr<GtkFileChooserNative, GObjectUnref> dialog(gtk_file_chooser_native_new(
      request.title.c_str(), parent,
      request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      request.save ? "_Save" : "_Open", "_Cancel"));
  if (!dialog) return util::fail("could not open a file dialog");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);

  for (const FileFilter& f : ParseFileFilters(request.filter)) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& pattern : f.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the reference
  }

  std::string ext;
  if (request.save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    ext = DefaultExtension(request.suggested_name);
    const std::string name = std::filesystem::path(request.suggested_name).filename().string();
    if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
  }

  while (true) {
    // Closing the dialog counts as cancelling too, and neither is an error.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())) != GTK_RESPONSE_ACCEPT) return std::string();
    char* chosen = gtk_file_chooser_get_filename(chooser);
    if (chosen == nullptr) return util::fail("the chosen file is not on this computer");
    std::string path = chosen;
    g_free(chosen);
    if (!request.save) return path;
    const std::string with_ext = WithDefaultExtension(path, ext);
    std::error_code ec;
    // An unchanged path was already confirmed by the chooser itself. Typing "a" with ext "json"
    // gives "a.json", which needs a question of its own if that file exists.
    if (with_ext == path || !std::filesystem::exists(with_ext, ec) || confirmReplace(parent, with_ext)) {
      return with_ext;
    }
    // After a No the extended name is filled in; accepted as it stands, it gets no second
    // extension, and the chooser's own overwrite question applies.
    gtk_file_chooser_set_current_name(chooser, std::filesystem::path(with_ext).filename().c_str());
  }
}

}  // namespace qel::platform::gtk
