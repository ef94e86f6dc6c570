// GTK signals turned into the window layer's events.
#include <gdk/gdkkeysyms.h>

#include "platform/window/gtk/window_gtk.h"

namespace platform {
namespace {

using Control = GtkHost::Control;

// Enter from the main keyboard, the keypad or the ISO layout, and space from the main keyboard or
// the keypad, activate a focused static control the same way a primary click does.
bool IsActivationKey(guint key) {
  return key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter || key == GDK_KEY_space ||
         key == GDK_KEY_KP_Space;
}

}  // namespace

// The host's private members are reached through these, the signals' user data being the control.
struct GtkHostSignals {
  // Painting goes through the host. Returning FALSE lets the default draw handlers run, and then
  // the after-handler OnDrawFocus runs too.
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    Control& control = *static_cast<Control*>(data);
    control.host->PaintStatic(control, cr);
    return FALSE;
  }
  // This handler is connected after the default handlers, so the focus rectangle is drawn over
  // whatever PaintStatic drew. It covers the whole allocation and is drawn only while focus is
  // visible, not for every focused widget.
  static gboolean OnDrawFocus(GtkWidget* widget, cairo_t* cr, gpointer) {
    if (gtk_widget_has_visible_focus(widget)) {
      gtk_render_focus(gtk_widget_get_style_context(widget), cr, 0, 0, gtk_widget_get_allocated_width(widget),
                       gtk_widget_get_allocated_height(widget));
    }
    return FALSE;
  }
  // The widget-relative double coordinates are truncated to ints. Returning FALSE lets the event
  // keep propagating.
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    Control& control = *static_cast<Control*>(data);
    control.host->PointerOver(control, {static_cast<int>(event->x), static_cast<int>(event->y)});
    return FALSE;
  }
  // Entering also reports the position, so the host learns the pointer control before the first
  // motion event arrives.
  static gboolean OnEnter(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    Control& control = *static_cast<Control*>(data);
    control.host->PointerOver(control, {static_cast<int>(event->x), static_cast<int>(event->y)});
    return FALSE;
  }
  // A leave from a control that is no longer the host's pointer control changes nothing. Otherwise
  // the pointer control is cleared and the dialog window's cursor is reset, where no shape means
  // the default cursor.
  static gboolean OnLeave(GtkWidget*, GdkEventCrossing*, gpointer data) {
    Control& control = *static_cast<Control*>(data);
    GtkHost& host = *control.host;
    if (host.m_pointerControl == &control) {
      host.m_pointerControl = nullptr;
      host.ApplyCursor(gtk_widget_get_window(host.m_window.get()), std::nullopt);
    }
    return FALSE;
  }
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    Control& control = *static_cast<Control*>(data);
    // Double and triple clicks arrive as their own event types and are ignored here, as are all
    // buttons other than the primary one. A handled press returns TRUE so it stops propagating.
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
    control.host->ClickStatic(control);
    return TRUE;
  }
  static gboolean OnStaticKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    Control& control = *static_cast<Control*>(data);
    // Keys that are not activation keys return FALSE and are left to GTK's normal handling.
    if (!IsActivationKey(event->keyval)) return FALSE;
    control.host->ClickStatic(control);
    return TRUE;
  }
  // The redraw on both focus-in and focus-out lets OnDrawFocus add or remove the focus rectangle.
  static void OnFocusChange(GtkWidget* widget, GdkEvent*, gpointer) { gtk_widget_queue_draw(widget); }
  static void OnButtonClicked(GtkButton*, gpointer data) {
    Control& control = *static_cast<Control*>(data);
    control.host->Command(control.id);
  }

  // Esc and the close button are the Cancel command, as long as the Cancel button (if there
  // is one) is enabled: a disabled Cancel means the dialog is already on its way out.
  static void CancelIfAllowed(GtkHost& host) {
    // When the dialog has no Cancel button, Find returns null and Cancel is still sent.
    const Control* cancel = host.Find(kIdCancel);
    if (!cancel || gtk_widget_get_sensitive(cancel->widget)) host.Command(kIdCancel);
  }
  // Returning TRUE stops GTK from destroying the window, so closing is left entirely to the Cancel
  // command.
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    CancelIfAllowed(*static_cast<GtkHost*>(data));
    return TRUE;
  }
  // Only Escape is consumed. Every other key returns FALSE and goes on to normal handling.
  static gboolean OnDialogKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    if (event->keyval != GDK_KEY_Escape) return FALSE;
    CancelIfAllowed(*static_cast<GtkHost*>(data));
    return TRUE;
  }
};

// Static controls are drawn and made interactive by these handlers, so they get extra event masks
// and nine signal handlers. Other controls get only "clicked", and only when the widget is a
// GtkButton. The Control's address is the user data, so the Control must stay at that address for
// as long as the widget can emit these signals.
void GtkHost::ConnectControlSignals(Control& control) {
  GtkWidget* widget = control.widget;
  if (control.controlClass == ControlClass::Static) {
    // Without these masks the widget would not receive motion, crossing, button, key or focus
    // events.
    gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_ENTER_NOTIFY_MASK |
                                      GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK | GDK_FOCUS_CHANGE_MASK);
    g_signal_connect(widget, "draw", G_CALLBACK(GtkHostSignals::OnDraw), &control);
    g_signal_connect_after(widget, "draw", G_CALLBACK(GtkHostSignals::OnDrawFocus), &control);
    g_signal_connect(widget, "motion-notify-event", G_CALLBACK(GtkHostSignals::OnMotion), &control);
    g_signal_connect(widget, "enter-notify-event", G_CALLBACK(GtkHostSignals::OnEnter), &control);
    g_signal_connect(widget, "leave-notify-event", G_CALLBACK(GtkHostSignals::OnLeave), &control);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(GtkHostSignals::OnButtonPress), &control);
    g_signal_connect(widget, "key-press-event", G_CALLBACK(GtkHostSignals::OnStaticKey), &control);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(GtkHostSignals::OnFocusChange), &control);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(GtkHostSignals::OnFocusChange), &control);
  } else if (GTK_IS_BUTTON(widget)) {
    g_signal_connect(widget, "clicked", G_CALLBACK(GtkHostSignals::OnButtonClicked), &control);
  }
}

// Both of these handlers receive the host itself as user data, not a control.
void GtkHost::ConnectDialogSignals() {
  g_signal_connect(m_window.get(), "delete-event", G_CALLBACK(GtkHostSignals::OnDelete), this);
  g_signal_connect(m_window.get(), "key-press-event", G_CALLBACK(GtkHostSignals::OnDialogKey), this);
}

}  // namespace platform
