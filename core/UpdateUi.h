#pragma once

#include "foundation/EString.h"

#include <memory>

class StationTree;

namespace UI {

// What the update checks need from whoever shows them: the desktop program's
// main window, or kestrova-cli's terminal. Every operation is called on the
// checking thread, never on the user-interface thread, so an implementation
// hands the work over to its own thread as it must. Only showMessage may
// block (until the user answers); the other two return at once.
class UpdateUi {
public:
    enum class Buttons { Ok, OkCancel };
    enum class Answer { Ok, Cancel };

    virtual ~UpdateUi() = default;

    // Shows text with the information icon and the product banner as caption
    // and returns the button chosen. A front end that cannot ask answers Ok
    // for Buttons::Ok and Cancel for Buttons::OkCancel.
    virtual Answer showMessage(const Foundation::EString& text, Buttons buttons) = 0;

    // The presets file was replaced, and `presets` is its tree, loaded on the
    // checking thread into an object of its own. The front end puts it in
    // place of the tree its user interface reads, on the thread that reads
    // it, and rebuilds what was built from the old one.
    virtual void presetsLoaded(std::unique_ptr<StationTree> presets) = 0;

    // Opens the address in the user's web browser.
    virtual void openWebPage(const Foundation::EString& address) = 0;
};

} // namespace UI
