// The program's keyboard handler and the key codes of get_key, driven
// through the machine's keyboard controller as real key presses.
#include "input/hooks.h"
#include "input/keyboard.h"
#include "input/timing.h"
#include "platform/bios/bios.h"
#include "platform/core/machine.h"
#include "platform/devices/kbc.h"
#include "tests/machine_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Fixture for the tests below. SetUp powers on the machine and leaves the BIOS keyboard handler in
// place. key() feeds scan codes to the keyboard controller and steps the machine until the active
// handler has taken them. After kbd_install a press shows up in key_state; without it the BIOS
// turns the press into a code that key_ready and get_key see. A test therefore has to choose its
// handler before it presses anything.
class Keyboard : public ::testing::Test {
protected:
    // The handler, the pending slot and the hook list are globals that outlive a test, so each is
    // put back by hand. -1 means that no key is pending.
    void SetUp() override {
        machine_test_power_on();
        kbd_restore();
        pending_key = -1;
        hooks_reset();
    }
    void TearDown() override { kbd_restore(); }

    // A key goes down or up and the machine delivers the bytes.
    void key(uint8_t scan, bool down, bool e0 = false) {
        // kbc_key takes e0 before down, while key() takes down before e0. Both are bools, so a
        // mix-up compiles without complaint.
        kbc_key(scan, e0, down);
        settle();
    }
    // Gives the machine 20 small steps so that the bytes just sent, two of them for a key with the
    // E0 prefix, reach the handler before the test looks at the result.
    void settle() {
        for (int i = 0; i < 20; ++i) machine_step(COST_CALL_NS);
    }
};

TEST_F(Keyboard, KeyStateBitsFollowPressesAndReleases) {
    kbd_install();
    key(0x02, true);
    key(0x03, true);
    key(0x04, true);
    // Bit 0 means the key is down now, bit 1 that it was pressed since the entry was last cleared.
    // A press gives 1 + 2 = 3 and the release takes away only bit 0, which leaves 2, so a short
    // tap between two looks at the table is still seen.
    EXPECT_EQ(key_state[0x02], 3);
    EXPECT_EQ(key_state[0x03], 3);
    EXPECT_EQ(key_state[0x04], 3);
    key(0x03, false);
    EXPECT_EQ(key_state[0x03], 2) << "pressed and released keeps bit 1 only";
    EXPECT_EQ(key_state[0x05], 0) << "never touched";
}

TEST_F(Keyboard, InstallClearsTheTableEvenForHeldKeys) {
    kbd_install();
    key(0x1E, true);
    // The key is still held here and no release is ever sent, so the 0 below cannot come from a
    // release.
    kbd_restore();
    kbd_install();
    EXPECT_EQ(key_state[0x1E], 0);
}

TEST_F(Keyboard, GreyKeysShareTheEntryOfTheirKeypadTwin) {
    kbd_install();
    key(0x48, true, true);  // grey Up: E0 48
    EXPECT_EQ(key_state[0x48], 3);
    // E0h has bit 7 set, as release codes do, and its low seven bits are 60h. A release only
    // clears bit 0, so the entry stays 0.
    EXPECT_EQ(key_state[0x60], 0) << "the E0 prefix counts as a release of 60h";
    key(0x1C, true, true);  // grey Enter lands on Enter
    EXPECT_EQ(key_state[0x1C], 3);
}

TEST_F(Keyboard, ScrollLockHandsTheKeyboardBackToTheBios) {
    kbd_install();
    // The press of 46h itself takes the handler out. Its release already goes to the BIOS and
    // leaves no code there, since 'a' is the first key read below.
    key(0x46, true);
    EXPECT_EQ(kbd_installed, 0);
    key(0x46, false);
    key(0x1E, true);  // reaches the BIOS buffer now
    key(0x1E, false);
    EXPECT_EQ(key_state[0x1E], 0);
    ASSERT_TRUE(key_ready());
    EXPECT_EQ(get_key(), 'a');
}

TEST_F(Keyboard, NothingReachesTheBiosWhileInstalled) {
    kbd_install();
    key(0x1E, true);
    key(0x1E, false);
    EXPECT_FALSE(key_ready());
}

struct KeyCase {
    const char* name;
    uint8_t scan;
    bool e0;
    bool shift;
    // Either the character, or 256 plus a second code for keys without one: F1 has scan code 3Bh =
    // 59, which gives 315.
    int16_t code;
};

// These cases never call kbd_install, so the BIOS handler takes the presses and fills the buffer
// that get_key reads.
class KeyCodes : public Keyboard, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyCodes, GetKeyReturnsTheCode) {
    const KeyCase& c = GetParam();
    if (c.shift) key(0x2A, true);
    key(c.scan, true, c.e0);
    key(c.scan, false, c.e0);
    if (c.shift) key(0x2A, false);
    ASSERT_TRUE(key_ready());
    EXPECT_EQ(get_key(), c.code);
    // One keystroke must leave exactly one code: neither the releases nor the Shift key may add
    // another.
    EXPECT_FALSE(key_ready());
}

// Grey keys and their keypad twins must give the same code: 48h is 256 + 72 = 328 with or without
// the E0 prefix, and Enter is 13 both ways. The names become part of the test names, so they may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, KeyCodes,
                         ::testing::Values(KeyCase{"F1", 0x3B, false, false, 315}, KeyCase{"F10", 0x44, false, false, 324},
                                           KeyCase{"GreyUp", 0x48, true, false, 328},
                                           KeyCase{"KeypadUp", 0x48, false, false, 328},
                                           KeyCase{"GreyPgDn", 0x51, true, false, 337}, KeyCase{"Esc", 0x01, false, false, 27},
                                           KeyCase{"Enter", 0x1C, false, false, 13}, KeyCase{"GreyEnter", 0x1C, true, false, 13},
                                           KeyCase{"ShiftY", 0x15, false, true, 'Y'}, KeyCase{"Space", 0x39, false, false, 32},
                                           KeyCase{"KeypadEnd", 0x4F, false, false, 335}),
                         [](const auto& p) { return std::string(p.param.name); });

// The BIOS keyboard's US layout: a key typed with modifiers held (and lock
// keys toggled before) gives the code a PC's BIOS and DOS give.
struct Held {
    uint8_t scan;
    bool e0;
};

struct BiosCase {
    const char* name;
    std::vector<Held> toggles;  // pressed and released first (Caps Lock, Num Lock)
    std::vector<Held> held;     // down around the key
    uint8_t scan;
    bool e0;
    int16_t code;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BiosCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const BiosCase& c, std::ostream* os) { *os << c.name; }

class BiosKeys : public Keyboard, public ::testing::WithParamInterface<BiosCase> {};

TEST_P(BiosKeys, TheLayoutGivesTheCode) {
    const BiosCase& c = GetParam();
    // Lock keys come up again before the modifiers go down, so only their toggled state is in
    // force while the key is typed.
    for (const Held& t : c.toggles) {
        key(t.scan, true, t.e0);
        key(t.scan, false, t.e0);
    }
    for (const Held& h : c.held) key(h.scan, true, h.e0);
    key(c.scan, true, c.e0);
    key(c.scan, false, c.e0);
    // Modifiers come up in the reverse of the order in which they went down, and only after the
    // key's own release.
    for (auto h = c.held.rbegin(); h != c.held.rend(); ++h) key(h->scan, false, h->e0);
    ASSERT_TRUE(key_ready());
    EXPECT_EQ(get_key(), c.code);
    EXPECT_FALSE(key_ready());
}

const Held SHIFT{0x2A, false}, CTRL{0x1D, false}, ALT{0x38, false}, CAPS{0x3A, false}, NUM{0x45, false};

// The number added to 256 is often not the key's own scan code: Shift-F1 gives 256 + 54h = 340
// although F1 is 3Bh. Shift reverses a lock rather than adding to it, so Caps Lock with Shift
// types 'a', and Num Lock with Shift turns keypad 7 back into 256 + 47h.
INSTANTIATE_TEST_SUITE_P(
    Table, BiosKeys,
    ::testing::Values(BiosCase{"CtrlA", {}, {CTRL}, 0x1E, false, 1}, BiosCase{"Ctrl6", {}, {CTRL}, 0x07, false, 0x1E},
                      BiosCase{"Ctrl2", {}, {CTRL}, 0x03, false, 256 + 0x03},
                      BiosCase{"AltA", {}, {ALT}, 0x1E, false, 256 + 0x1E},
                      BiosCase{"Alt1", {}, {ALT}, 0x02, false, 256 + 0x78},
                      BiosCase{"AltEquals", {}, {ALT}, 0x0D, false, 256 + 0x83},
                      BiosCase{"AltSpace", {}, {ALT}, 0x39, false, ' '},
                      BiosCase{"ShiftTab", {}, {SHIFT}, 0x0F, false, 256 + 0x0F},
                      BiosCase{"CtrlTab", {}, {CTRL}, 0x0F, false, 256 + 0x94},
                      BiosCase{"AltTab", {}, {ALT}, 0x0F, false, 256 + 0xA5},
                      BiosCase{"ShiftF1", {}, {SHIFT}, 0x3B, false, 256 + 0x54},
                      BiosCase{"CtrlF1", {}, {CTRL}, 0x3B, false, 256 + 0x5E},
                      BiosCase{"AltF10", {}, {ALT}, 0x44, false, 256 + 0x71},
                      BiosCase{"F11", {}, {}, 0x57, false, 256 + 0x85},
                      BiosCase{"ShiftF12", {}, {SHIFT}, 0x58, false, 256 + 0x88},
                      BiosCase{"CtrlF11", {}, {CTRL}, 0x57, false, 256 + 0x89},
                      BiosCase{"AltF12", {}, {ALT}, 0x58, false, 256 + 0x8C},
                      BiosCase{"CapsA", {CAPS}, {}, 0x1E, false, 'A'},
                      BiosCase{"CapsShiftA", {CAPS}, {SHIFT}, 0x1E, false, 'a'},
                      BiosCase{"CapsLeavesDigits", {CAPS}, {}, 0x02, false, '1'},
                      BiosCase{"NumKeypad7", {NUM}, {}, 0x47, false, '7'},
                      BiosCase{"NumShiftKeypad7", {NUM}, {SHIFT}, 0x47, false, 256 + 0x47},
                      BiosCase{"ShiftKeypad7", {}, {SHIFT}, 0x47, false, '7'},
                      BiosCase{"KeypadMinus", {}, {}, 0x4A, false, '-'},
                      BiosCase{"CtrlKeypadMinus", {}, {CTRL}, 0x4A, false, 256 + 0x8E},
                      BiosCase{"CtrlKeypadStar", {}, {CTRL}, 0x37, false, 256 + 0x96},
                      BiosCase{"GreyUpIgnoresNumLock", {NUM}, {}, 0x48, true, 256 + 0x48},
                      BiosCase{"CtrlGreyUp", {}, {CTRL}, 0x48, true, 256 + 0x8D},
                      BiosCase{"AltGreyUp", {}, {ALT}, 0x48, true, 256 + 0x98},
                      BiosCase{"GreySlash", {}, {}, 0x35, true, '/'},
                      BiosCase{"AltGreySlash", {}, {ALT}, 0x35, true, 256 + 0xA4},
                      BiosCase{"RightCtrlA", {}, {{0x1D, true}}, 0x1E, false, 1}),
    [](const auto& p) { return std::string(p.param.name); });

// Digits typed on the keypad under Alt build up a decimal number: 6, then 6 * 10 + 5 = 65, which
// is 'A'. Releasing Alt is what delivers it.
TEST_F(Keyboard, AltWithKeypadDigitsTypesTheCharacterCode) {
    key(0x38, true);
    key(0x4D, true);  // keypad 6
    key(0x4D, false);
    key(0x4C, true);  // keypad 5
    key(0x4C, false);
    EXPECT_FALSE(key_ready()) << "nothing until Alt comes up";
    key(0x38, false);
    ASSERT_TRUE(key_ready());
    EXPECT_EQ(get_key(), 'A');
}

TEST_F(Keyboard, ReleasingOneCtrlKeepsTheOtherInForce) {
    key(0x1D, true);         // left Ctrl held
    key(0x1D, true, true);   // right Ctrl down
    key(0x1D, false, true);  // and up again
    // Bit 2 of the flags stands for either Ctrl key, so it may go out only when both are up.
    EXPECT_TRUE(bios_shift_flags() & 4) << "left Ctrl is still down";
    key(0x1E, true);
    key(0x1E, false);
    key(0x1D, false);
    // The code was settled when A went down, so reading it after Ctrl is up still gives 1.
    EXPECT_EQ(get_key(), 1) << "Ctrl-A";
    EXPECT_FALSE(bios_shift_flags() & 4);
}

TEST_F(Keyboard, InsertTogglesOnceAndNotAsAKeypadDigit) {
    key(0x52, true, true);  // grey Ins, held: the repeats do not toggle again
    // 12 ticks of about 55 ms are some 660 ms, past the 500 ms delay, so repeats do arrive while
    // the key is held. If they toggled too, the state of bit 7 would depend on their number.
    machine_test_wait_ticks(12);
    key(0x52, false, true);
    EXPECT_TRUE(bios_shift_flags() & 0x80);
    key(0x45, true);  // Num Lock: keypad 0 types 0 and leaves insert alone
    key(0x45, false);
    key(0x52, true);
    key(0x52, false);
    EXPECT_TRUE(bios_shift_flags() & 0x80);
    flush_keys();
}

TEST_F(Keyboard, TheBiosKeyReadWaitsForTheKeyboardsInterrupt) {
    // INT 16h function 00h with an empty buffer: the key typed meanwhile must
    // come in through IRQ 1 while the BIOS waits.
    clock_schedule(clock_now_ns() + 20000000, [](void*) {
        // Only feeds the controller and does not settle: the BIOS wait that is already running has
        // to move the machine on and take the interrupt.
        kbc_key(0x1E, false, true);
        kbc_key(0x1E, false, false);
    }, nullptr);
    Regs r;
    r.ax = 0x0000;
    int_call(0x16, r);
    // AH holds the scan code 1Eh and AL the character 61h, 'a'.
    EXPECT_EQ(r.ax, 0x1E61);
    EXPECT_TRUE(cpu_if()) << "the caller's interrupt flag is back";
}

TEST_F(Keyboard, APendingKeyComesFirstWithoutTouchingTheKeyboard) {
    key(0x1E, true);
    key(0x1E, false);
    // 999 lies above every character and every 256 + byte code (at most 511), so it cannot be
    // mistaken for a typed key.
    push_key(999);
    EXPECT_EQ(get_key(), 999);
    EXPECT_EQ(get_key(), 'a');
}

TEST_F(Keyboard, FlushKeysEmptiesThePendingSlotAndTheBuffer) {
    key(0x1E, true);
    key(0x1E, false);
    push_key(999);
    flush_keys();
    EXPECT_EQ(pending_key, -1);
    EXPECT_FALSE(key_ready());
}

TEST_F(Keyboard, InstallingOverTypedKeysKeepsTheHandler) {
    // The keys typed before (a grey one among them) are thrown away, and the
    // handler stays in: the next key reaches the table, not the BIOS.
    key(0x1E, true);
    key(0x1E, false);
    key(0x48, true, true);
    key(0x48, false, true);
    push_key(999);
    kbd_install();
    EXPECT_EQ(kbd_installed, 1);
    EXPECT_FALSE(key_ready());
    key(0x1F, true);
    EXPECT_EQ(key_state[0x1F] & 1, 1);
    EXPECT_FALSE(key_ready());
}

// While the handler is installed nothing reaches the BIOS buffer, so get_key has to take it out
// before waiting or the wait would not end. It stays out afterwards: a caller that wants key_state
// again must call kbd_install.
TEST_F(Keyboard, GetKeyPutsTheBiosHandlerBackAndWaits) {
    kbd_install();
    // 'a' is typed a little later, while get_key waits.
    clock_schedule(clock_now_ns() + 20000000, [](void*) {
        kbc_key(0x1E, false, true);
        kbc_key(0x1E, false, false);
    }, nullptr);
    EXPECT_EQ(get_key(), 'a');
    EXPECT_EQ(kbd_installed, 0);
}

TEST_F(Keyboard, HeldKeysRepeatAtTheKeyboardsRate) {
    kbd_install();
    key(0x05, true);
    // The key is still down, but the entry stays 0 until another press byte arrives. Each repeat
    // is such a byte and sets both bits again.
    key_state[0x05] = 0;  // the game clears the fire key's byte after a shot
    machine_test_wait_ticks(4);  // 220 ms: before the repeat starts
    EXPECT_EQ(key_state[0x05], 0);
    machine_test_wait_ticks(6);  // past 500 ms
    EXPECT_EQ(key_state[0x05], 3);
    key_state[0x05] = 0;
    machine_test_wait_ticks(2);  // 110 ms: another repeat (about 92 ms apart)
    EXPECT_EQ(key_state[0x05], 3);
    key(0x05, false);
}

TEST_F(Keyboard, KbdxtAcknowledgesThroughPort61) {
    // The environment is shared with later tests, so this push needs the pop_back below. The
    // checks in between are EXPECT and not ASSERT, so a failure does not skip it.
    machine_environment().push_back("KBDXT=1");
    kbd_install();
    EXPECT_EQ(kbd_xt, 1);
    key(0x02, true);
    EXPECT_EQ(key_state[0x02], 3);
    machine_environment().pop_back();
    kbd_restore();
    kbd_install();
    EXPECT_EQ(kbd_xt, 0) << "KBDXT is read again at every install";
}

TEST_F(Keyboard, KeyPumpRunsTheHooks) {
    // Static because the hook captures nothing and stays registered after the test returns, until
    // the next SetUp resets the hooks. It is set to 0 separately, since an initializer would run
    // only once if the test is repeated in one process.
    static int calls;
    calls = 0;
    hook_add([] { ++calls; });
    key_pump(12);
    // The hooks run once more than the argument says: 12 + 1 = 13.
    EXPECT_EQ(calls, 13);
}

}  // namespace
