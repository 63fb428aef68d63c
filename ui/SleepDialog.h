#pragma once

#include <QDialog>
#include <optional>

namespace Foundation {
class EConfig;
}
class QSpinBox;

namespace UI {

// The sleep timer's "Other...": the minutes until the player stops, 1 to
// 1440 (a day), with OK (the default button) and Cancel.
class SleepDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kMostMinutes = 24 * 60;

    // `language` gives the texts and must outlive the dialog.
    SleepDialog(const Foundation::EConfig& language, int minutes, QWidget* owner);
    [[nodiscard]] int minutes() const;

private:
    QSpinBox* minutes_ = nullptr;
};

// Runs the dialog modally, centred on the screen, starting at `minutes`;
// the chosen minutes, or none when cancelled.
[[nodiscard]] std::optional<int> askSleepMinutes(QWidget* owner,
                                                 const Foundation::EConfig& language, int minutes);

} // namespace UI
