#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace nidora {

// AppTheme as the screens see it: the QML singleton `AppTheme` with the palette, the shapes
// of the controls and the display font.
class ThemeValues : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AppTheme)
    QML_SINGLETON
    Q_PROPERTY(QColor primaryBlue READ primaryBlue CONSTANT)
    Q_PROPERTY(QColor inkBlue READ inkBlue CONSTANT)
    Q_PROPERTY(QColor alertRed READ alertRed CONSTANT)
    Q_PROPERTY(QColor successGreen READ successGreen CONSTANT)
    Q_PROPERTY(QColor labelBlueGrey READ labelBlueGrey CONSTANT)
    Q_PROPERTY(QColor mutedBlueGrey READ mutedBlueGrey CONSTANT)
    Q_PROPERTY(QColor white READ white CONSTANT)
    Q_PROPERTY(QColor lightBlue READ lightBlue CONSTANT)
    Q_PROPERTY(QColor dividerColor READ dividerColor CONSTANT)
    Q_PROPERTY(QColor fieldBorder READ fieldBorder CONSTANT)
    Q_PROPERTY(QColor hintColor READ hintColor CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(qreal buttonRadius READ buttonRadius CONSTANT)
    Q_PROPERTY(qreal fieldRadius READ fieldRadius CONSTANT)
    Q_PROPERTY(qreal cardRadius READ cardRadius CONSTANT)
    Q_PROPERTY(qreal pageMargin READ pageMargin CONSTANT)
public:
    static ThemeValues* create(QQmlEngine*, QJSEngine*);

    QColor primaryBlue() const;
    QColor inkBlue() const;
    QColor alertRed() const;
    QColor successGreen() const;
    QColor labelBlueGrey() const;
    QColor mutedBlueGrey() const;
    QColor white() const { return Qt::white; }
    // Unselected segments and quiet fills: the primary blue, faint.
    QColor lightBlue() const;
    QColor dividerColor() const; // primary blue at 12 %
    QColor fieldBorder() const; // primary blue at 25 %
    QColor hintColor() const; // primary blue at 28 %
    QString fontFamily() const;
    qreal buttonRadius() const { return 14; }
    qreal fieldRadius() const { return 12; }
    qreal cardRadius() const { return 20; }
    qreal pageMargin() const { return 24; }

    // Inter ExtraBold at `size` pixels; the colour (ink blue unless told) goes on the Text.
    Q_INVOKABLE QFont display(qreal size, qreal letterSpacing = 0) const;
    // Inter at `size` pixels and the given weight (400 regular ... 800 extra bold).
    Q_INVOKABLE QFont font(qreal size, int weight = 400) const;

    // The bottom margin that keeps a page's last control clear of the system navigation area
    // (desktop windows have no bottom inset).
    Q_INVOKABLE qreal safeBottom(qreal bottomInset = 0) const;

    // Puts the bundled Inter faces into the font database and makes Inter the app's font.
    // Without them (a build without the font package) the system's sans-serif stands in.
    static void installFonts();

private:
    ThemeValues() = default;
};

} // namespace nidora
