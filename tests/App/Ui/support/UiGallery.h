#pragma once

#include <QImage>
#include <QString>

#include <functional>

class QWidget;

// The screenshot gallery: renders a screen at the window's default size (or the screen's, when that is
// smaller) in the light and the dark appearance, checks that it and the sheet drawn over it fit the screen,
// and writes each picture as "<name>-light.png" and "<name>-dark.png" into the gallery folder under the
// build tree (DOVEVAR_GALLERY_DIR, or the folder in the environment variable DOVEVAR_GALLERY).
namespace UiGallery {

inline constexpr int width = 960;
inline constexpr int height = 700;

QString folder();

// `make` builds the screen afresh for each appearance (colours are read when widgets are made and drawn);
// `check` is handed each built screen before the picture is taken; `sheet`, when given, picks a sheet the
// screen has opened, which is drawn centred over the screen, on a shade, as a user sees it.
void capture(const QString& name, const std::function<QWidget*()>& make,
             const std::function<void(QWidget* screen)>& check = {},
             const std::function<QWidget*(QWidget* screen)>& sheet = {});

// The picture last written under the name and appearance.
QImage picture(const QString& name, bool dark);

} // namespace UiGallery
