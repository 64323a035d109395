/*
 * Turns programming actions into keyset key codes on the link, and routes what the switch sends
 * back through the display decoder to the current programming dialog. Every send does nothing
 * while the link is down, and most key sends first wait five tenths through waitTenths to pace the
 * switch. receive() builds a short-lived Relay for each block, which passes the decoder's notes to
 * dialog_ at once. Display updates are the exception: they are posted to the loop and dropped if
 * the emulation has been destroyed meanwhile, which the shared alive_ flag shows.
 */
#include "tpxadmin/programming/emulation.h"

#include "common/clock.h"
#include "tpxadmin/link/commlink.h"

namespace tpx::admin {

// Passes the decoder's notes on to whichever dialog is the programming dialog, posting the
// display-updated note.
class KeysetEmulation::Relay : public KeysetListener {
public:
    explicit Relay(KeysetEmulation& owner) : owner_(owner) {}
    void displayUpdated() override {
        // Captures the shared flag and a raw owner pointer rather than the Relay, which lives only
        // during receive(). The destructor clears the flag, so a post run after destruction does
        // nothing.
        auto alive = owner_.alive_;
        KeysetEmulation* owner = &owner_;
        owner_.loop_.post([alive, owner] {
            if (*alive && owner->dialog_) owner->dialog_->displayUpdated();
        });
    }
    void textReceived(std::string_view text) override {
        if (owner_.dialog_) owner_.dialog_->textReceived(text);
    }
    void errorTone() override {
        if (owner_.dialog_) owner_.dialog_->errorTone();
    }
    void lampChanged(int index, int state) override {
        if (owner_.dialog_) owner_.dialog_->lampChanged(index, state);
    }
    void allLampsOff() override {
        if (owner_.dialog_) owner_.dialog_->allLampsOff();
    }
    void beep(Beep kind) override {
        if (owner_.beep_) owner_.beep_(kind);
    }

private:
    KeysetEmulation& owner_;
};

KeysetEmulation::KeysetEmulation(EventLoop& loop, CCommLink& link, std::function<int()> model,
                                 const std::vector<std::string>& phrases,
                                 std::function<void(KeysetListener::Beep)> beep)
    : loop_(loop), link_(link), model_(std::move(model)), phrases_(phrases), beep_(std::move(beep)) {}

KeysetEmulation::~KeysetEmulation() { *alive_ = false; }

void KeysetEmulation::pause() { waitTenths(loop_, 5); }

void KeysetEmulation::send(ByteView bytes) {
    if (!bytes.empty()) link_.sendBlock(bytes);
}

void KeysetEmulation::sendKey(std::uint8_t code) {
    if (!link_.linkUp()) return;
    // The monitor key goes out without the pause.
    if (code != kKeyMonitor) pause();
    link_.sendByte(code);
}

void KeysetEmulation::sendFlexKey(int n) {
    if (!link_.linkUp()) return;
    pause();
    // Flex key n is key code 12 + n, so flex key 3 sends 15; sendKey pauses again, so flex keys
    // wait twice.
    sendKey(static_cast<std::uint8_t>(12 + n));
}

void KeysetEmulation::sendProgramCode(std::string_view code) {
    if (!link_.linkUp() || code.size() < 2 || !dialKey(code[0]) || !dialKey(code[1])) return;
    pause();
    const std::uint8_t keys[] = {dialKey(code[0]), dialKey(code[1])};
    send(keys);
}

void KeysetEmulation::sendTwoDigits(int n) {
    if (!link_.linkUp() || n < 0 || n >= 100) return;
    pause();
    // Digit 0 maps to kKeyZero and other digits to their own value, so 7 sends kKeyZero then 7,
    // and 42 sends 4 then 2.
    auto key = [](int d) { return static_cast<std::uint8_t>(d == 0 ? kKeyZero : d); };
    const std::uint8_t keys[] = {key(n / 10), key(n % 10)};
    send(keys);
}

void KeysetEmulation::sendDigits(std::string_view digits) {
    if (!link_.linkUp()) return;
    Bytes out;
    // Characters without a dial key go out as their raw byte.
    for (char c : digits) out.push_back(dialKey(c) ? dialKey(c) : static_cast<std::uint8_t>(c));
    send(out);
}

void KeysetEmulation::sendName(std::string_view name) {
    if (!link_.linkUp()) return;
    send(nameCodes(name, model_()));
}

void KeysetEmulation::sendHold() {
    if (!link_.linkUp()) return;
    pause();
    const std::uint8_t keys[] = {kKeyHold, kKeyHold};
    send(keys);
}

void KeysetEmulation::sendKeyText(std::string_view text) {
    if (!link_.linkUp()) return;
    send(keyTextCodes(text, model_()));
}

void KeysetEmulation::sendKeyTextPaced(std::string_view text) {
    if (!link_.linkUp()) return;
    const Bytes codes = keyTextCodes(text, model_());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Pauses before every other code, counted from the end, so the last code always follows a
        // pause: four codes pause before the second and fourth, and five before the first, third
        // and fifth.
        if ((codes.size() - 1 - i) % 2 == 0) pause();
        // Checked before each byte, so a link lost partway through stops the rest of the text.
        if (!link_.linkUp()) return;
        link_.sendByte(codes[i]);
    }
}

void KeysetEmulation::receive(ByteView block) {
    Relay relay(*this);
    display_.receive(block, phrases_, relay);
}

}  // namespace tpx::admin
