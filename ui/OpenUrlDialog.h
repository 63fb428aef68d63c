#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLineEdit;

namespace UI {

// The address the Open URL dialog offers for a clipboard text: the text
// trimmed of spaces, tabs and line breaks when it begins with "http://",
// "https://", "mms://" or "rtsp://" (exact case), else nothing.
[[nodiscard]] QString offeredAddress(const QString& clipboardText);

// "Open URL": one address field and Cancel; Enter plays the field's text.
// It starts with the clipboard's address when there is one.
class OpenUrlDialog : public QDialog {
    Q_OBJECT

public:
    // `play` gets the field's text on Enter, empty or not (the main
    // window's PlayTypedAddress ignores an empty one).
    OpenUrlDialog(std::function<void(const QString&)> play, QWidget* owner);

    void accept() override;

private:
    std::function<void(const QString&)> play_;
    QLineEdit* field_ = nullptr;
};

// Runs the dialog modally, centred on the screen.
void openUrl(QWidget* owner, std::function<void(const QString&)> play);

} // namespace UI
