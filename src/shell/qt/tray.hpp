// The tray icon "main": a QSystemTrayIcon with the badge image, tooltip and
// menu the core sets. It exists from start whether or not a tray host is
// there to show it.
#pragma once

#include "shell/badge_images.hpp"
#include "shell/window_shell.hpp"

#include <QObject>

#include <memory>
#include <span>
#include <string_view>

class QMenu;
class QSystemTrayIcon;

namespace quorvex_lib::shell::qt {

class Tray final : public QObject {
 public:
  explicit Tray(ShellHandlers& handlers);
  ~Tray() override;

  void set_menu(std::span<const TrayMenuItem> items);
  void set_menu_on_left_click(bool on) { menu_on_left_click_ = on; }
  void set_image(const RgbaImage& image);
  void set_template(bool on);
  void set_tooltip(std::string_view text);

  // Template mode keeps the image's alpha and paints it in `colour` (the
  // palette's window-text colour), as a menu bar draws template images.
  static QImage drawn_image(const RgbaImage& image, bool template_mode, QColor colour);

 private:
  void redraw();

  ShellHandlers& handlers_;
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon* icon_ = nullptr;
  RgbaImage image_;
  bool template_mode_ = true;
  bool menu_on_left_click_ = false;
};

}  // namespace quorvex_lib::shell::qt
