/*
 * Keeps a tray icon in step with the last image, mode, tooltip and menu it was given. The image
 * and the template flag are stored, and a change to either redraws the icon from the stored
 * original, so the two can be set in any order. Menu choices go back to the handlers by item id.
 */
#include "shell/qt/tray.hpp"

#include "shell/qt/app_config.hpp"
#include "shell/qt/qt_text.hpp"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <string>

namespace quorvex_lib::shell::qt {
Tray::Tray(ShellHandlers& handlers) : handlers_(handlers), menu_(std::make_unique<QMenu>()) {
  icon_ = new QSystemTrayIcon(this);
  image_ = badge_image(0);
  redraw();
  icon_->setToolTip(to_q(kIdleTooltip));
  // The icon does not take ownership of the menu, which is why menu_ holds it.
  icon_->setContextMenu(menu_.get());
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger && menu_on_left_click_) menu_->popup(QCursor::pos());
  });
  icon_->show();
}

// Defined here, where QMenu is a complete type; the header only declares it, and unique_ptr needs
// the full type to delete it.
Tray::~Tray() = default;

void Tray::set_menu(std::span<const TrayMenuItem> items) {
  menu_->clear();
  for (const TrayMenuItem& item : items) {
    QAction* action = menu_->addAction(to_q(item.label));
    // The id is copied because the items are only borrowed for this call, while the action can
    // fire much later.
    const std::string id(item.id);
    connect(action, &QAction::triggered, this, [this, id] { handlers_.on_tray_menu(id); });
  }
}

void Tray::set_image(const RgbaImage& image) {
  image_ = image;
  redraw();
}

void Tray::set_template(bool on) {
  template_mode_ = on;
  redraw();
}

void Tray::set_tooltip(std::string_view text) { icon_->setToolTip(to_q(text)); }

QImage Tray::drawn_image(const RgbaImage& image, bool template_mode, QColor colour) {
  const QImage source(image.rgba.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                      static_cast<qsizetype>(image.width) * 4, QImage::Format_RGBA8888);
  // Detaches from the caller's bytes, so the recolouring below leaves image_ intact for a later
  // switch out of template mode.
  QImage drawn = source.copy();
  if (!template_mode) return drawn;
  for (int y = 0; y < drawn.height(); ++y) {
    auto* pixel = drawn.scanLine(y);
    for (int x = 0; x < drawn.width(); ++x, pixel += 4) {
      // The fourth byte, alpha, is left alone: a black pixel 0,0,0,128 drawn in white becomes
      // 255,255,255,128.
      pixel[0] = static_cast<uchar>(colour.red());
      pixel[1] = static_cast<uchar>(colour.green());
      pixel[2] = static_cast<uchar>(colour.blue());
    }
  }
  return drawn;
}

void Tray::redraw() {
  const QColor colour = QGuiApplication::palette().color(QPalette::WindowText);
  icon_->setIcon(QIcon(QPixmap::fromImage(drawn_image(image_, template_mode_, colour))));
}

}  // namespace quorvex_lib::shell::qt
