/*
 * Shows a modal GTK message box without a parent window and blocks in a nested main loop until it
 * is closed.
 */
#include "platform/gtk/message_box.h"

#include <gtk/gtk.h>

namespace qel::platform::gtk {

void ShowMessageBox(const std::string& title, const std::string& text, MessageKind kind) {
  // Passing the text through "%s" keeps percent signs in it literal.
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL,
                                          kind == MessageKind::Info ? GTK_MESSAGE_INFO : GTK_MESSAGE_WARNING,
                                          GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

}  // namespace qel::platform::gtk
