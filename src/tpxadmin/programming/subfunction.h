// The Sub Function dialog without its window: one edit field or button per step of the
// running program, laid out from the step records that follow the program in the command
// table.
//
// Entering a field selects it on the switch (its flexible key, SPEED, or the two-digit item
// number reached by DOWN/UP when it is near the last one); leaving it sends the typed value
// (digits, a name as character codes, or a key text with its pauses) and, for the letters
// that save at once, asks message 25 and presses HOLD. Buttons press flexible keys or step
// the switch (DOWN, UP, REDIAL, SPEED); "C" steps open sub-pages. Next/Prev pages through
// two-page programs with DOWN; OK (Save) stores with HOLD by the current step's attribute
// letter; Exit leaves the program with TRANS/PGM. The switch's display and lamps are
// mirrored into the window. Timer 5127 closes an idle dialog after ten minutes; timer 5128
// forgets a click the switch did not refuse within three seconds.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tpxadmin/programming/program.h"

namespace tpx::admin {

struct SubFunctionSetup {
    int program = -1;               // the program record's index
    ProgramOwner* owner = nullptr;  // told when the dialog opens and closes
};

struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const PixelRect&) const = default;
};

// One run-time control of the page: identifier 1000 + position.
struct PageControl {
    enum class Kind { Edit, Radio, Check };
    int position = 0;
    Kind kind = Kind::Edit;
    int record = -1;        // the step record it was laid out from
    char control = 0;       // the record's control letter
    int width = 0;          // the record's width (characters of an edit)
    std::string text;       // the label of an edit, the text of a button
    PixelRect rect;         // the control, in dialog pixels
    PixelRect labelRect;    // an edit's label
    bool checked = false;   // a button whose lamp (by position) is on
    bool isButton() const { return kind != Kind::Edit; }
};

inline constexpr int kFirstControlId = 1000;
inline constexpr int kMaxPositions = 24;

// The page from record `start` for the program with `programCode`: at most `positions`
// positions (24, or a sub-page's width), in two columns of 12. `lamps` checks buttons by
// position (nullptr: none).
std::vector<PageControl> layoutPage(const CommandTable& table, int programCode, int start, int positions,
                                    const KeysetDisplay* lamps);

// Does the display show one of the (up to two) quoted words of `recordText`? Words are cut
// at blanks and line ends, 20 words of 9 characters at most; case does not matter.
bool displayMatches(std::string_view display, std::string_view recordText);

// Whether `text` is a value the switch takes in a field of control letter `control` (any
// case) and `width`: "N" digits, at most `width`; "A" a name of at most `width` characters,
// each with a character code on model `model`; "F", "M", "S" a key text of at most `width`
// keys or characters (commas only group them), none of which sends nothing. Partial: not
// a value yet, but typing on can make it one (an empty number, a key name half typed).
// Other control letters make no field: anything fits.
enum class FieldFit { Fits, Partial, No };
FieldFit fieldFit(char control, int width, int model, std::string_view text);
// What such a field takes, in words ("up to 2 digits").
std::string fieldRule(char control, int width);
// The most characters typing can put into the field's edit.
std::size_t fieldMaxLength(char control, int width);

// Where the keyboard focus went when a field lost it, or where it was when OK was pressed.
enum class FocusPlace { Field, Ok, Exit, Next, Other };

// The window side: the Qt dialog 141, or a panel without a window.
class SubFunctionView {
public:
    virtual ~SubFunctionView() = default;
    virtual void setTitle(const std::string& title) = 0;
    // The read-only display edit 1256 (line 1, CR LF, line 2).
    virtual void setDisplay(const std::string& text) = 0;
    // Replaces the run-time controls (the previous page's go, with their texts).
    virtual void showControls(const std::vector<PageControl>& controls) = 0;
    virtual std::string fieldText(int position) const = 0;
    virtual void setFieldText(int position, const std::string& text) = 0;
    virtual void setChecked(int position, bool checked) = 0;
    // Moves the keyboard focus; an edit that gets it reports fieldEntered() as usual.
    virtual void focusControl(int position) = 0;
    virtual void focusOk() = 0;
    virtual void setNextButton(bool visible, const std::string& text) = 0;
    // Hidden also means disabled.
    virtual void setOkButton(bool visible, const std::string& text) = 0;
    // Destroys the window; the controller must not be called afterwards.
    virtual void destroyWindow() = 0;
};

class SubFunction : private KeysetListener {
public:
    static constexpr int kIdleTimer = 5127;
    static constexpr int kIdleMs = 600000;
    static constexpr int kClickTimer = 5128;
    static constexpr int kClickMs = 3000;
    static constexpr std::size_t kFieldMax = 100;

    SubFunction(ProgramHost& host, SubFunctionView& view, const SubFunctionSetup& setup);
    ~SubFunction() override;

    // Initialisation and opening: title, first page, buttons, timer 5127; the dialog becomes
    // the programming dialog, the owner busy; classic files send the pending values (or the
    // program code and flexible key).
    void open();

    // The window reports what the user did.
    void fieldEntered(int position);
    void fieldLeft(int position, const std::string& text, FocusPlace to);
    void buttonClicked(int position);
    void nextPressed();
    // OK / Save; `focusBefore`: where the focus was when it was pressed.
    void okPressed(FocusPlace focusBefore);
    // Exit and the close box.
    void exitPressed();
    enum class PopupKey { TransPgm, Speed, Conf, CallBack, Dnd, Hold, Redial };
    void popupKey(PopupKey key);

    // What the window and tests may read.
    int program() const { return program_; }
    const CommandRecord& programRecord() const;
    int currentStep() const { return current_; }
    bool secondPage() const { return secondPage_; }
    int depth() const { return depth_; }
    bool redialFlag() const { return redial_; }
    bool timedOut() const { return timedOut_; }
    bool closed() const { return closed_; }
    bool okHidden() const { return okHidden_; }
    const std::vector<PageControl>& controls() const { return controls_; }
    // The position of the first control with `text`, or -1.
    int positionOf(const std::string& text) const;

private:
    // KeysetListener: the switch's notifications.
    void displayUpdated() override;
    void errorTone() override;
    void lampChanged(int index, int state) override;
    void allLampsOff() override;
    void cancelDialog() override { exitPressed(); }

    enum class Question { Yes, No, Closed };
    const CommandRecord& rec(int index) const;
    bool keysetStyle() const;
    char programKind() const { return programRecord().kind; }
    std::string programCode() const { return programRecord().programText(); }
    int findStep(const std::string& text) const;
    std::string labelAt(int position) const;
    const PageControl* controlAt(int position) const;
    void layout(int start, int positions);
    void layoutFirstPage();
    int secondPageStart() const;
    void commit(int position, std::string text, FocusPlace to);
    void sendKeyText(const std::string& text);
    void reenterProgram();
    void pressProgramKey();
    Question askSave();
    void clearFields();
    void startPrinting();
    void close();
    void restartIdleTimer();
    void onIdleTimeout();
    void armClickTimer();

    ProgramHost& host_;
    SubFunctionView& view_;
    ProgramOwner* owner_;
    int program_;
    int current_ = -1;
    bool firstPageFlag_ = true;   // numbers: the next item number goes out in full
    bool secondPage_ = false;     // the page shown is the second one (Prev)
    // The last click: a button's position, or Next/Prev.
    struct Click {
        bool next = false;
        int position = -1;
    };
    std::optional<Click> pendingClick_;
    int depth_ = 0;
    bool inQuestion_ = false;
    bool timedOut_ = false;
    bool abandoned_ = false;      // a question nobody could answer: stop, send nothing more
    int lastNumberPosition_ = 0;
    bool redial_ = false;
    bool mark32_ = false;
    bool okHidden_ = false;
    bool nextAtOpen_ = false;     // the Next button as the program record had it
    bool opened_ = false;
    bool closed_ = false;
    bool firstDisplay_ = true;
    int focused_ = -1;            // the edit holding the focus
    std::vector<PageControl> controls_;
    std::vector<std::string> sent_ = std::vector<std::string>(kMaxPositions);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tpx::admin
