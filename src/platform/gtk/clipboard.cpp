#include "platform/gtk/clipboard.h"

#include <gtk/gtk.h>

namespace qel::platform::gtk {
namespace {

// The clipboard asks for the text when someone pastes; it owns a copy until replaced.
void giveText(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  const auto* text = static_cast<const std::string*>(data);
  gtk_selection_data_set_text(selection, text->data(), static_cast<gint>(text->size()));
}

void dropText(GtkClipboard*, gpointer data) { delete static_cast<std::string*>(data); }

}  // namespace

util::Status SetClipboardText(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return util::fail("the clipboard is busy; try again");

  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint n = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n);
  gtk_target_list_unref(list);
  auto* copy = new std::string(text);
  const gboolean taken = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(n), giveText, dropText, copy);
  gtk_target_table_free(targets, n);
  if (!taken) {
    delete copy;
    return util::fail("the clipboard is busy; try again");
  }
  if (text.empty()) {
    // Owning it with nothing, then letting go, leaves no owner: an empty clipboard.
    gtk_clipboard_clear(clipboard);
    return {};
  }
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  gtk_clipboard_store(clipboard);
  return {};
}

}  // namespace qel::platform::gtk
