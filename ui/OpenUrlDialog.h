#pragma once

#include <QDialog>
#include <QString>
#include <functional>

namespace Foundation {
class EConfig;
}
class QLineEdit;
class QPushButton;

namespace UI {

// The address the Open URL dialog offers for a clipboard text: the text
// trimmed of spaces, tabs and line breaks when it begins with "http://",
// "https://", "mms://" or "rtsp://" (exact case), else nothing.
[[nodiscard]] QString offeredAddress(const QString& clipboardText);

// The address a typed text stands for, trimmed of spaces, tabs and line
// breaks: the text when it begins with one of the four schemes above (any
// case) and a host; "http://" before a bare host name with a dot
// ("radio.example/live"); the local path of a file:// address or of an
// absolute path to a file that exists (the player plays files and
// playlists on disk too). Anything else gives nothing.
[[nodiscard]] QString typedAddress(const QString& text);

// "Open URL": a label saying what to type, the address field, Open (the
// default button, enabled while the field holds text) and Cancel. Open plays
// the field's address; a text that is no address is answered with a message
// and the dialog stays open. It starts with the clipboard's address when
// there is one, and empty otherwise.
class OpenUrlDialog : public QDialog {
    Q_OBJECT

public:
    // `play` gets the address on Open; `language` gives the texts and must
    // outlive the dialog.
    OpenUrlDialog(const Foundation::EConfig& language, std::function<void(const QString&)> play,
                  QWidget* owner);

    void accept() override;

private:
    const Foundation::EConfig& language_;
    std::function<void(const QString&)> play_;
    QLineEdit* field_ = nullptr;
    QPushButton* open_ = nullptr;
};

// Runs the dialog modally, centred on the screen.
void openUrl(QWidget* owner, const Foundation::EConfig& language,
             std::function<void(const QString&)> play);

} // namespace UI
