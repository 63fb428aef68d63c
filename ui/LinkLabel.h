#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <optional>

namespace UI {

// A single line of underlined text that opens a web address when clicked: the
// station's web address in the main window, the links of the About box and
// the preferences. With no address of its own it opens its text. A click is
// a press and a release both on the label; after it the text takes the
// visited colour. The colours are the palette's link and visited-link ones
// unless set; either way the text is kept readable (4.5:1) on the label's
// background, so a colour chosen for a light window still shows on a dark one. The width follows
// the text, capped at 285 pixels (a longer text is clipped, not elided). Tab reaches it; Space or
// Enter opens it too.
class LinkLabel : public QLabel {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 285;

    explicit LinkLabel(QWidget* parent = nullptr);

    // QLabel::setText is not virtual: set the text through a LinkLabel so
    // the size and the accessible name follow it. (Through a QLabel pointer
    // the size hint still follows; the accessible name does not.)
    void setText(const QString& text);

    void setAddress(const QString& address);
    [[nodiscard]] const QString& address() const { return address_; }
    // Sets the normal and the visited colour. Before the first call they
    // are the palette's link and visited-link colours.
    void setLinkColour(QColor colour);
    // Back to the palette's link and visited-link colours.
    void usePaletteColours();
    // Sets the colour shown until the first click only; the visited colour
    // stays (the palette's unless setLinkColour changed it).
    void setNormalColour(QColor colour);
    // The colour the text is drawn in now.
    [[nodiscard]] QColor currentColour() const;
    // What a click opens: the address, or the text when there is none.
    [[nodiscard]] QString target() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // A click opened target() through openExternally.
    void clicked(const QString& target);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void activate();

    QString address_;
    std::optional<QColor> normal_;  // unset: the palette's link colour
    std::optional<QColor> visited_; // unset: the palette's visited-link colour
    bool wasVisited_ = false;
    bool pressed_ = false;
};

} // namespace UI
