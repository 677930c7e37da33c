// Choosing and opening the input device: the choice among candidates, what
// the `device` setting means, and the Linux event-device backend against
// temporary folders standing in for /dev/input and /sys/class/input, with
// event records written through pipes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "brivane/testing/files.hpp"
#include "rolvast/device.hpp"
#include "rolvast/evdev.hpp"

namespace {

using namespace rolvast;
namespace fs = std::filesystem;

// The excluded flag keeps its default, so with readable left on this is a candidate that choose()
// accepts. Turning readable off gives a pointer that is present but cannot be opened, which is a
// different case from having none.
DeviceInfo pointer(std::string path, bool readable = true, std::vector<std::string> by_id = {}) {
  DeviceInfo d;
  d.path = std::move(path);
  d.by_id = std::move(by_id);
  d.relative = true;
  d.readable = readable;
  return d;
}

// Readable on purpose: when a test sees it passed over, the reason is the missing relative axes
// and not access.
DeviceInfo keyboard(std::string path) {
  DeviceInfo d;
  d.path = std::move(path);
  d.readable = true;
  return d;
}

TEST(InputError, Texts) {
  // The Ambiguous text counts its paths, so two entries give "found 2". Recording joins source,
  // line and reason with colons. The Io text is whatever the standard library says for the code,
  // so it is asked for here and not spelled out, as its wording differs between libraries.
  const std::vector<std::pair<Error, std::string>> cases{
      {Error::NotSupported{}, "trackball input is not supported on this platform (Linux only)"},
      {Error::PermissionDenied{"/dev/input/event3"},
       "permission denied opening /dev/input/event3: add your user to the `input` group (`sudo usermod -aG input "
       "$USER`, then log out and back in) or install a udev rule that tags input devices `uaccess`"},
      {Error::Grabbed{"/dev/input/event3"}, "/dev/input/event3 is grabbed by another process (exclusive grab, EBUSY)"},
      {Error::NoDevice{"no trackball or mouse found"}, "no input device found: no trackball or mouse found"},
      {Error::Ambiguous{{"/a", "/b"}}, "found 2 trackballs/mice, choose one with the `device` setting: /a, /b"},
      {Error::NotAPointer{"/dev/input/event1"}, "/dev/input/event1 has no relative X/Y axes (not a trackball or mouse)"},
      {Error::Disconnected{}, "input device disconnected"},
      {Error::Stopped{}, "stopped"},
      {Error::Recording{"<text>", 4, "mark without t_us"}, "<text>:4: mark without t_us"},
      {Error::Io{std::make_error_code(std::errc::io_error)}, std::make_error_code(std::errc::io_error).message()},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.to_string(), text);
}

TEST(DeviceChoose, PicksTheOneSuitablePointer) {
  const std::string link = "/dev/input/by-id/usb-Mouse-event-mouse";
  // One readable mouse beside an unreadable trackball: the mouse, by its link.
  auto one = device::choose({pointer("/dev/input/event5", false), pointer("/dev/input/event7", true, {link})});
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, link);
  // Without a link, the node.
  EXPECT_EQ(device::choose({keyboard("/dev/input/event0"), pointer("/dev/input/event7")}).value(), "/dev/input/event7");
  // An excluded pointer is left out.
  DeviceInfo tablet = pointer("/dev/input/event9");
  // It stays relative and readable, so this flag alone keeps it from making the choice ambiguous.
  tablet.excluded = true;
  EXPECT_EQ(device::choose({tablet, pointer("/dev/input/event7")}).value(), "/dev/input/event7");
}

TEST(DeviceChoose, FailsWithoutExactlyOneSuitablePointer) {
  auto two = device::choose({pointer("/dev/input/event5", true, {"/dev/input/by-id/a"}), pointer("/dev/input/event7")});
  ASSERT_FALSE(two);
  // Candidates are named in list order, by link where they have one and by node otherwise, so the
  // user can copy an entry straight into the setting.
  EXPECT_EQ(two.error(), Error(Error::Ambiguous{{"/dev/input/by-id/a", "/dev/input/event7"}}));

  // A pointer that exists but cannot be read must not be reported as no device: the user has to
  // mend access, not plug something in. The readable keyboard does not count as a choice.
  auto locked = device::choose({keyboard("/dev/input/event0"), pointer("/dev/input/event4", false)});
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), Error(Error::PermissionDenied{"/dev/input/event4"}));

  // Unreadable as well as excluded: exclusion has to be applied first, or this list would give
  // PermissionDenied like the one above.
  DeviceInfo tablet = pointer("/dev/input/event9", false);
  tablet.excluded = true;
  for (const auto& list : {std::vector<DeviceInfo>{}, std::vector<DeviceInfo>{keyboard("/dev/input/event0"), tablet}}) {
    auto none = device::choose(list);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().to_string(), "no input device found: no trackball or mouse found");
  }
}

// A backend that lists fixed devices and records what it is asked to open.
struct FakeBackend : device::Backend {
  std::vector<DeviceInfo> devices;
  std::map<std::string, std::string> links;
  // Paths in the order they were asked for. A setting that is refused before opening must add
  // nothing here.
  std::vector<std::string> opened;

  // The least an Input can be: its clock stands at 0 and it has no samples. Its info carries just
  // the path and grab flag passed to open(), which is what the tests look at.
  struct Opened : Input {
    DeviceInfo d;
    const DeviceInfo& info() const override { return d; }
    std::uint64_t now_us() override { return 0; }
    std::expected<std::optional<Sample>, Error> try_recv() override { return std::nullopt; }
  };

  std::vector<DeviceInfo> list() override { return devices; }
  std::optional<std::string> by_id_link(const std::string& name) override {
    auto it = links.find(name);
    if (it == links.end()) return std::nullopt;
    return it->second;
  }
  // It cannot fail, so an error seen in a test with this backend was raised by open_setting()
  // itself.
  std::expected<InputBox, Error> open(const std::string& path, bool grab) override {
    opened.push_back(path);
    auto in = std::make_unique<Opened>();
    in->d.path = path;
    in->d.grabbed = grab;
    return in;
  }
};

TEST(DeviceSetting, PathLinkNameOrChoice) {
  FakeBackend b;
  DeviceInfo ball = pointer("/dev/input/event7", true, {"/dev/input/by-id/usb-Ball-event-mouse"});
  ball.name = "Kestrom Ball";
  DeviceInfo keys = keyboard("/dev/input/event2");
  keys.name = "Keys";
  b.devices = {keys, ball};
  b.links["usb-Ball-event-mouse"] = "/dev/input/by-id/usb-Ball-event-mouse";

  // event9 is in neither the list nor the links, yet it is opened: a path goes to the backend as
  // given, without being looked up first.
  auto opened = device::open_setting(b, std::string("/dev/input/event9"), true);
  ASSERT_TRUE(opened);
  EXPECT_TRUE((*opened)->info().grabbed);
  ASSERT_TRUE(device::open_setting(b, std::string("usb-Ball-event-mouse"), false));
  ASSERT_TRUE(device::open_setting(b, std::string("Kestrom Ball"), false));
  ASSERT_TRUE(device::open_setting(b, std::nullopt, false));
  // A link name, a device name and no setting at all end at the same by-id path. The device name
  // is matched in the list, but the link is opened rather than event7, so that a later reopening
  // does not depend on the node number.
  EXPECT_EQ(b.opened, (std::vector<std::string>{"/dev/input/event9", "/dev/input/by-id/usb-Ball-event-mouse",
                                                "/dev/input/by-id/usb-Ball-event-mouse",
                                                "/dev/input/by-id/usb-Ball-event-mouse"}));

  auto named_keys = device::open_setting(b, std::string("Keys"), false);
  ASSERT_FALSE(named_keys);
  // The name does match a listed device, so the answer is that it is no pointer, naming its node,
  // rather than that nothing was found.
  EXPECT_EQ(named_keys.error(), Error(Error::NotAPointer{"/dev/input/event2"}));
  auto unknown = device::open_setting(b, std::string("Nothing"), false);
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().is<Error::NoDevice>());
  // Still the four successful opens: both refusals came before the backend was asked to open
  // anything.
  EXPECT_EQ(b.opened.size(), 4u);
}

// --- The event-device reader -------------------------------------------------------

void put(std::vector<unsigned char>& out, std::uint64_t t_us, unsigned type, unsigned code, int value) {
  input_event ev{};
  // The kernel header maps these two names to the time fields the platform's struct has, hence the
  // casts to their own types. For example 1'003'500 us is stored as 1 s and 3'500 us.
  ev.input_event_sec = static_cast<decltype(ev.input_event_sec)>(t_us / 1'000'000);
  ev.input_event_usec = static_cast<decltype(ev.input_event_usec)>(t_us % 1'000'000);
  ev.type = static_cast<std::uint16_t>(type);
  ev.code = static_cast<std::uint16_t>(code);
  ev.value = value;
  // Appended as raw bytes, just as a read from an event node delivers them, so a test can cut the
  // stream in the middle of an event.
  const auto* p = reinterpret_cast<const unsigned char*>(&ev);
  out.insert(out.end(), p, p + sizeof ev);
}

// An axis that did not move gets no event, as with the kernel. With both at zero only the closing
// SYN_REPORT is written.
void report(std::vector<unsigned char>& out, std::uint64_t t_us, int dx, int dy) {
  if (dx != 0) put(out, t_us, EV_REL, REL_X, dx);
  if (dy != 0) put(out, t_us, EV_REL, REL_Y, dy);
  put(out, t_us, EV_SYN, SYN_REPORT, 0);
}

// The pipes do not block, so bytes beyond their capacity would show up as a short count. A failed
// ASSERT leaves this helper only; the calling test carries on.
void write_all(int fd, const std::vector<unsigned char>& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Stops at an empty input and at an error alike, and drops the error. A test that cares about a
// lost device has to call try_recv() itself.
std::vector<Sample> drain(Input& in) {
  std::vector<Sample> out;
  for (;;) {
    auto got = in.try_recv();
    if (!got || !*got) return out;
    out.push_back(**got);
  }
}

// Closing the write end plays the part of unplugging. The read end is handed to the EvdevInput and
// is not closed here.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    // Without O_NONBLOCK a read from the empty pipe would hang the test instead of reporting that
    // nothing is there yet.
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() { close_write(); }
  void close_write() {
    if (write >= 0) ::close(write);
    // Marks the end as closed, so the destructor does not close the same number again after a test
    // has done so; by then it may belong to another file.
    write = -1;
  }
};

TEST(EvdevReader, ReportsEndAtSynReport) {
  Pipe p;
  std::uint64_t clock = 77;
  evdev::EvdevInput in(p.read, DeviceInfo{}, [&clock] { return clock; });
  EXPECT_EQ(in.now_us(), 77u);
  EXPECT_TRUE(in.try_recv().value() == std::nullopt) << "nothing written yet";

  std::vector<unsigned char> bytes;
  report(bytes, 1'000'000, 3, -4);
  put(bytes, 1'001'000, EV_KEY, BTN_LEFT, 1);  // a button alone moves nothing
  put(bytes, 1'001'000, EV_SYN, SYN_REPORT, 0);
  // 5 and 6 on the same axis make one sample with dx 11; the wheel event in between them and the
  // end of the report adds nothing.
  put(bytes, 1'002'000, EV_REL, REL_X, 5);
  put(bytes, 1'002'000, EV_REL, REL_X, 6);  // two events of one axis add up
  put(bytes, 1'002'000, EV_REL, REL_WHEEL, 1);
  put(bytes, 1'002'000, EV_SYN, SYN_REPORT, 0);
  // A report the kernel dropped events of is thrown away whole.
  put(bytes, 1'003'000, EV_REL, REL_Y, 100);
  // The discarding lasts until the next SYN_REPORT, so the 100 before this event and the 9 after
  // it are both lost. The following report is taken normally again.
  put(bytes, 1'003'000, EV_SYN, SYN_DROPPED, 0);
  put(bytes, 1'003'500, EV_REL, REL_Y, 9);
  put(bytes, 1'003'500, EV_SYN, SYN_REPORT, 0);
  report(bytes, 2'500'000, 0, 7);

  // Written in two pieces that split an event.
  const std::size_t cut = sizeof(input_event) * 3 + 5;
  write_all(p.write, {bytes.begin(), bytes.begin() + cut});
  auto first = drain(in);
  write_all(p.write, {bytes.begin() + cut, bytes.end()});
  auto rest = drain(in);
  first.insert(first.end(), rest.begin(), rest.end());
  // Five reports went in and three samples come out: the button alone and the dropped report give
  // none.
  EXPECT_EQ(first, (std::vector<Sample>{{1'000'000, 3, -4}, {1'002'000, 11, 0}, {2'500'000, 0, 7}}));

  // The writer goes: the device is gone, and stays gone.
  p.close_write();
  // Asked twice, since the error must not give way to "nothing yet" on the next call.
  for (int i = 0; i < 2; ++i) {
    auto gone = in.try_recv();
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), Error(Error::Disconnected{}));
  }
  EXPECT_EQ(in.reconnect().error(), Error(Error::NoDevice{"nothing at "})) << "no path to open again";
}

// A stand-in for /dev/input and /sys/class/input.
struct FakeDev {
  brivane::testing::TempDir dir{"rolvast-dev"};
  // Built from dir, so it has to stay declared after it: members are initialised in the order of
  // declaration.
  evdev::Roots roots{dir / "dev", dir / "sys"};

  FakeDev() {
    fs::create_directories(roots.dev / "by-id");
    fs::create_directories(roots.sys);
  }
  // A node as a FIFO, with what sysfs says of it (none: nothing published).
  fs::path node(const std::string& name, std::optional<std::string> device_name, std::string rel = "3",
                std::string key = "10000 0 0 0 0") {
    const fs::path p = roots.dev / name;
    ::mkfifo(p.c_str(), 0600);
    if (device_name) {
      const fs::path d = roots.sys / name / "device";
      fs::create_directories(d / "capabilities");
      // sysfs ends its values with a newline; the backend has to strip it for the name to compare
      // equal.
      brivane::testing::write_text(d / "name", *device_name + "\n");
      // The bitmaps are hexadecimal words, highest first. A rel of 3 sets bits 0 and 1, REL_X and
      // REL_Y. In the default key, with 64-bit words, 10000 is bit 16 of the fifth word from the
      // right: 4 * 64 + 16 = 272, which is BTN_LEFT.
      brivane::testing::write_text(d / "capabilities" / "rel", rel + "\n");
      brivane::testing::write_text(d / "capabilities" / "key", key + "\n");
      brivane::testing::write_text(d / "capabilities" / "abs", "0\n");
    }
    return p;
  }
  fs::path link(const std::string& name, const std::string& target) {
    const fs::path l = roots.dev / "by-id" / name;
    // The target is relative to by-id, as udev makes its links, so it reads "../event10". The
    // returned path is the link, not what it points to.
    fs::create_symlink(fs::path("..") / target, l);
    return l;
  }
};

TEST(EvdevBackend, ListsNodesWithLinksAndCapabilities) {
  FakeDev f;
  const fs::path ball = f.node("event10", "Kestrom Ball");
  const fs::path keys = f.node("event2", "Keys", "0");
  f.node("event3", "Wheel Only", "3", "0");  // relative axes, no primary button
  f.node("mouse0", "Legacy");                 // not an event node
  const fs::path link = f.link("usb-Kestrom_Ball-event-mouse", "event10");

  evdev::EvdevBackend backend(f.roots);
  const auto list = backend.list();
  ASSERT_EQ(list.size(), 3u);
  // Nodes come in order of number: event2, event3, event10. Sorted as text, event10 would come
  // first. Paths are resolved, hence canonical(), since the temporary folder may itself lie behind
  // a symlink.
  EXPECT_EQ(list[0].path, fs::canonical(keys).string());
  EXPECT_FALSE(list[0].relative);
  EXPECT_TRUE(list[1].relative);
  // It moves in X and Y but has no primary button, so it is listed and yet kept out of the choice.
  EXPECT_TRUE(list[1].excluded);
  EXPECT_EQ(list[2].name, "Kestrom Ball");
  EXPECT_TRUE(list[2].relative && list[2].readable && !list[2].excluded);
  EXPECT_EQ(list[2].by_id, std::vector<std::string>{link.string()});
  EXPECT_EQ(list[2].stable_path(), link.string());
  EXPECT_EQ(list[0].stable_path(), list[0].path);

  EXPECT_EQ(backend.by_id_link("usb-Kestrom_Ball-event-mouse"), link.string());
  EXPECT_EQ(backend.by_id_link("usb-Other"), std::nullopt);
}

TEST(EvdevBackend, OpensTheSettingAndReopensTheLink) {
  FakeDev f;
  const fs::path ball = f.node("event10", "Kestrom Ball");
  f.node("event2", "Keys", "0");
  const fs::path link = f.link("usb-Kestrom_Ball-event-mouse", "event10");
  auto opener = device::opener(std::make_shared<evdev::EvdevBackend>(f.roots));

  // grab stays false throughout, as a FIFO does not answer the ioctl that grabs an event device.
  for (const std::optional<std::string>& setting :
       {std::optional<std::string>(), std::optional<std::string>("usb-Kestrom_Ball-event-mouse"),
        std::optional<std::string>("Kestrom Ball"), std::optional<std::string>(link.string())}) {
    auto in = opener(setting, false);
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // result that holds an input.
    ASSERT_TRUE(in) << setting.value_or("(none)") << ": " << in.error().to_string();
    EXPECT_EQ((*in)->info().stable_path(), link.string());
    EXPECT_EQ((*in)->info().path, fs::canonical(ball).string());
  }
  auto keys = opener(std::string("Keys"), false);
  ASSERT_FALSE(keys);
  EXPECT_TRUE(keys.error().is<Error::NotAPointer>());
  auto missing = opener((f.roots.dev / "event99").string(), false);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<Error::NoDevice>());

  // Reports through the node; losing the writer loses the device, and
  // reconnecting opens the link again.
  auto in = opener(std::nullopt, false);
  ASSERT_TRUE(in);
  // A FIFO opens for writing without blocking only while a reader has it open, so success also
  // shows that the input holds the node. It must come before the first read: a FIFO without a
  // writer reads as end of file, which counts as a lost device.
  const int w = ::open(ball.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(w, 0);
  std::vector<unsigned char> bytes;
  report(bytes, 5'000, 1, 2);
  write_all(w, bytes);
  EXPECT_EQ(drain(**in), (std::vector<Sample>{{5'000, 1, 2}}));
  ::close(w);
  EXPECT_EQ((*in)->try_recv().error(), Error(Error::Disconnected{}));

  // The node itself stays in place, so this failure shows that reconnecting follows the link and
  // does not fall back to the event10 it resolved to earlier.
  fs::remove(link);
  EXPECT_TRUE((*in)->reconnect().error().is<Error::NoDevice>()) << "the link is gone while unplugged";
  f.link("usb-Kestrom_Ball-event-mouse", "event10");
  ASSERT_TRUE((*in)->reconnect());
  const int w2 = ::open(ball.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(w2, 0);
  // Otherwise the first report would be sent a second time ahead of the new one.
  bytes.clear();
  report(bytes, 9'000, -3, 0);
  write_all(w2, bytes);
  EXPECT_EQ(drain(**in), (std::vector<Sample>{{9'000, -3, 0}}));
  ::close(w2);
}

}  // namespace
