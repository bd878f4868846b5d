#pragma once

#include <QProxyStyle>
#include <QStyleOption>

// The desktop's own style with the theme's outlines where a style's own are too faint to find: the frames
// of fields, check boxes and radio buttons, in "inputBorder" on the field colour (the accent where focused or
// ticked), so that they stand out in both appearances whatever the desktop's style draws; and a progress bar
// whose figures are known as the strength meter's thin rounded bar, in the accent on a faint track.
class ThemeStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit ThemeStyle(const QString& baseStyle);

    // Puts the theme's style over the application's current style, once.
    static void install();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    // A framed field's text keeps clear of its outline.
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;

private:
    static void drawFieldFrame(const QStyleOption* option, QPainter* painter);
    static void drawCheckBox(const QStyleOption* option, QPainter* painter);
    static void drawRadioButton(const QStyleOption* option, QPainter* painter);
    static void drawProgressBar(const QStyleOptionProgressBar& bar, QPainter* painter);
};
