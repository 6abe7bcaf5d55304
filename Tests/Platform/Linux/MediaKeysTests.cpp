/*
 * Checks the Linux media-key path: how a digitizer event's mask, phase and region become a key
 * command, and how KeyRepeatSchedule turns repeat commands into paced key presses. It also checks
 * how UinputKeySender reports a device it cannot use, and how key names map to codes and back. The
 * helpers build events and commands so that each table row states one gesture and its expected
 * result. The repeat test drives the schedule with explicit time points, so it never sleeps and
 * every due time can be checked exactly.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Linux/MediaKeys.h"
#include "Platform/Linux/UinputKeySender.h"
#include "Tests/Support/TemporaryDirectory.h"
#include "Tests/Support/ThrownMessage.h"

namespace ZeltoTouch::Platform {
namespace {

using namespace std::chrono_literals;

// Builds a finger digitizer event that carries only what the mapping reads: the event mask, an
// optional phase and the region as a double, the way the table rows give them.
HIDEventRef digitizerEvent(uint32_t mask, uint32_t phase, double region) {
    auto event = HIDEvent::createDigitizerEvent(0, kHIDDigitizerTransducerTypeFinger, 0, 0, mask, 0, 0.0, region, 0.0,
                                                0.0, 0.0, false, false, 0);
    // A phase of 0 leaves the phase unset here; the tap rows and the rows with no phase are built
    // this way.
    if (phase != 0) event->setPhase(phase);
    return event;
}

// These are the tap and hold masks; the cancel and may-begin rows use mask 0 and are told apart by
// phase alone.
constexpr uint32_t kTap = kHIDDigitizerEventMaskTap, kHold = kHIDDigitizerEventMaskHold;
// This is the key sent when a hold starts on play/pause. It is passed explicitly so that a later
// assertion can show the default hold key is this same code.
constexpr unsigned kHoldKey = KEY_VOICECOMMAND;
// An empty command is the expectation whenever the event should send nothing.
const KeyCommand kNothing{};
// This command ends repetition; its key is 0 because nothing is sent.
const KeyCommand kStop{KeyAction::StopRepeating, 0};
KeyCommand press(unsigned key) { return {KeyAction::Press, key}; }
KeyCommand repeat(unsigned key) { return {KeyAction::PressAndRepeat, key}; }

TEST(MediaKeys, MapsEveryGestureAndRegion) {
    // The table shows that a hold on play/pause presses the hold key once, while a hold on a
    // volume region repeats. A hold moving onto play/pause or off every region stops, as do a hold
    // end and a cancel. May-begin and an unknown phase send nothing.
    const struct {
        const char* gesture;
        uint32_t mask, phase;
        double region;
        KeyCommand expected;
    } rows[] = {
        {"tap play/pause", kTap, 0, 1, press(KEY_PLAYPAUSE)},
        {"tap volume down", kTap, 0, 2, press(KEY_VOLUMEDOWN)},
        {"tap volume up", kTap, 0, 3, press(KEY_VOLUMEUP)},
        {"tap without region", kTap, 0, 0, kNothing},
        {"hold start play/pause", kHold, 1, 1, press(kHoldKey)},
        {"hold start volume down", kHold, 1, 2, repeat(KEY_VOLUMEDOWN)},
        {"hold start volume up", kHold, 1, 3, repeat(KEY_VOLUMEUP)},
        {"hold start without region", kHold, 1, 0, kNothing},
        {"hold change onto volume up", kHold, 2, 3, repeat(KEY_VOLUMEUP)},
        {"hold change onto play/pause", kHold, 2, 1, kStop},
        {"hold change off every region", kHold, 2, 0, kStop},
        {"hold end on volume", kHold, 4, 3, kStop},
        {"cancel", 0, 8, 0, kStop},
        {"may-begin", 0, 128, 1, kNothing},
        {"unknown hold phase", kHold, 16, 3, kNothing},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(keyCommandForEvent(*digitizerEvent(row.mask, row.phase, row.region), kHoldKey), row.expected)
            << row.gesture;
    }
    // The hold key is configurable, and only the digitizer's events count.
    EXPECT_EQ(keyCommandForEvent(*digitizerEvent(kHold, 1, 1), KEY_MUTE), press(KEY_MUTE));
    // Without the second argument, the hold key defaults to KEY_VOICECOMMAND.
    EXPECT_EQ(keyCommandForEvent(*digitizerEvent(kHold, 1, 1)), press(KEY_VOICECOMMAND));
    const auto reset =
        HIDEvent::createVendorDefinedEvent(0, kHIDUsagePageZeltoVendor, kHIDUsageZeltoFirmwareReset, 0, nullptr, 0, 0);
    // A vendor-defined firmware-reset event is not a digitizer event, so it maps to nothing.
    EXPECT_EQ(keyCommandForEvent(*reset), kNothing);
}

TEST(KeyRepeatSchedule, RepeatsAtASteadyRateUntilStoppedOrSwitched) {
    // Repeats come every 250 ms.
    KeyRepeatSchedule schedule(250ms);
    // Time points are offsets from the clock's epoch, so no real clock is read.
    const auto start = KeyRepeatSchedule::Clock::time_point{} + 10s;
    // A fresh schedule has nothing to repeat and so has no due time.
    EXPECT_FALSE(schedule.nextDue());
    // apply returns the keys to send at once: a repeat's first press goes out immediately, and the
    // next one falls due a period later.
    EXPECT_EQ(schedule.apply(repeat(KEY_VOLUMEUP), start), std::vector<unsigned>{KEY_VOLUMEUP});
    EXPECT_EQ(schedule.nextDue(), start + 250ms);
    // A key is due exactly at its due time and not a millisecond before it.
    EXPECT_FALSE(schedule.keyDue(start + 249ms));
    EXPECT_EQ(schedule.keyDue(start + 250ms), KEY_VOLUMEUP);
    // Each due time yields one key: once 250 ms has fired, nothing more comes until 500 ms.
    EXPECT_FALSE(schedule.keyDue(start + 260ms));
    EXPECT_EQ(schedule.keyDue(start + 510ms), KEY_VOLUMEUP);  // a little late: the rate holds
    // Due times stay on the 250 ms grid (250, 500, 750), so the next one is 750 ms, not 510 + 250
    // = 760 ms.
    EXPECT_EQ(schedule.nextDue(), start + 750ms);
    EXPECT_EQ(schedule.apply(press(KEY_PLAYPAUSE), start + 600ms), std::vector<unsigned>{KEY_PLAYPAUSE});
    EXPECT_EQ(schedule.nextDue(), start + 750ms);  // a press leaves the repetition alone
    EXPECT_EQ(schedule.keyDue(start + 2s), KEY_VOLUMEUP);  // a stalled caller gets one press, not a burst
    EXPECT_FALSE(schedule.keyDue(start + 2s));
    // After the stall, the next due time is the first grid point past 2 s, which is 2250 ms; the
    // points from 1000 to 2000 ms are dropped.
    EXPECT_EQ(schedule.nextDue(), start + 2250ms);
    // Stopping sends nothing and clears the due time.
    EXPECT_TRUE(schedule.apply(kStop, start + 2100ms).empty());
    EXPECT_FALSE(schedule.keyDue(start + 3s));
    EXPECT_FALSE(schedule.nextDue());
    // An empty command neither sends anything nor changes the schedule.
    EXPECT_TRUE(schedule.apply(kNothing, start + 3s).empty());

    // A hold change switches the key and restarts the rate.
    schedule.apply(repeat(KEY_VOLUMEDOWN), start + 4s);
    // Switching keys at 4150 ms sends the new key at once and restarts the period from there. The
    // next press is due at 4400 ms, not at 4250 ms on the old grid from 4 s.
    EXPECT_EQ(schedule.apply(repeat(KEY_VOLUMEUP), start + 4150ms), std::vector<unsigned>{KEY_VOLUMEUP});
    EXPECT_FALSE(schedule.keyDue(start + 4250ms));
    EXPECT_EQ(schedule.keyDue(start + 4400ms), KEY_VOLUMEUP);
}

// Building a sender for two keys on the given path is expected to throw; this returns the
// std::runtime_error message.
std::string keyboardFailure(const std::string& uinputPath) {
    const unsigned keys[] = {KEY_PLAYPAUSE, KEY_VOLUMEUP};
    return Testing::thrownMessage<std::runtime_error>([&] { UinputKeySender(keys, uinputPath); });
}

TEST(UinputKeySender, SomethingThatIsNotUinputRefusesTheKeyboard) {
    const Testing::TemporaryDirectory folder;
    // An empty regular file opens, but it rejects the uinput ioctl, so the message ends with the
    // system's text for ENOTTY.
    const std::string notUinput = folder.write("not-uinput", "");
    EXPECT_EQ(keyboardFailure(notUinput),
              "Cannot create a virtual keyboard through " + notUinput + ": Inappropriate ioctl for device");
}

TEST(UinputKeySender, AnUnwritableUinputDeviceSaysHowToGetAccess) {
    // Root bypasses file modes, so the not-writable check could not fail under it.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write anything";
    const Testing::TemporaryDirectory folder;
    const std::string path = folder.write("readonly-uinput", "");
    ::chmod(path.c_str(), 0444);
    // Mode 0444 removes write permission for everyone, so the sender names the path as not
    // writable and says how to get access.
    EXPECT_EQ(keyboardFailure(path), path + " is not writable: uinput access is as good as root, so only the "
                                            "zelto-touch service has it; run as root, or grant it knowingly as the "
                                            "README's \"Permissions, udev and systemd\" shows");
}

TEST(UinputKeySender, KeysAreNamedByNameOrNumber) {
    // Names must be exact KEY_ constants, and a plain decimal number is taken as a code; 164
    // equals KEY_PLAYPAUSE.
    EXPECT_EQ(keyCodeFromName("KEY_VOICECOMMAND"), KEY_VOICECOMMAND);
    EXPECT_EQ(keyCodeFromName("KEY_MUTE"), KEY_MUTE);
    EXPECT_EQ(keyCodeFromName("164"), KEY_PLAYPAUSE);
    // Rejected inputs: empty, an unknown name, wrong case, zero, an out-of-range number, a name
    // from another event class, and a number with trailing text.
    for (const char* bad : {"", "KEY_NOPE", "key_mute", "0", "99999", "REL_X", "12abc"}) {
        EXPECT_FALSE(keyCodeFromName(bad)) << bad;
    }
    // keyName maps a code back to the name of its constant.
    EXPECT_EQ(keyName(KEY_VOLUMEUP), "KEY_VOLUMEUP");
}

}  // namespace
}  // namespace ZeltoTouch::Platform
