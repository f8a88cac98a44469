// The device records: which fields make a device, their order, and their printed forms.
#include "view/device/device.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "view/device/device_state.h"

namespace vell {
namespace {

// Compares device records and states through tables of cases, checking pairs in both directions so
// that ==, != and < have to agree with one another. The helper sets the name and seat and leaves
// the other fields at their defaults, which the printed forms then show as number 0. Service
// records are converted and compared field by field, and the state's flag order is checked over
// all eight combinations and again as a map key. The tests share no state, so their order does not
// matter.
Device MakeDevice(const std::string& name, int x, int y) {
  Device device;
  device.name = name;
  device.x = x;
  device.y = y;
  return device;
}

TEST(DeviceTest, EqualityAndOrderUseNameThenXThenY) {
  // These four extra fields are set on one side of the first case alone. If one of them took part
  // in == or <, that pair would stop being equal.
  Device with_extras = MakeDevice("A", 1, 2);
  with_extras.number = Device::kListNumber;
  with_extras.device_id = "mac-1";
  with_extras.type = 7;
  with_extras.serial = "SN1";
  struct Case {
    const char* what;
    Device a;
    Device b;
    bool equal;
    bool a_before_b;
  };
  const Case cases[] = {
      {"number, device id, type and serial ignored", with_extras, MakeDevice("A", 1, 2), true,
       false},
      {"name decides first", MakeDevice("A", 9, 9), MakeDevice("B", 0, 0), false, true},
      {"then x", MakeDevice("A", 1, 9), MakeDevice("A", 2, 0), false, true},
      {"then y", MakeDevice("A", 1, 1), MakeDevice("A", 1, 2), false, true},
      {"negative seat", MakeDevice("A", -1, 0), MakeDevice("A", 0, 0), false, true},
      {"a prefix first", MakeDevice("10.0.0.1", 0, 0), MakeDevice("10.0.0.10", 0, 0), false, true},
      {"byte-wise, upper case first", MakeDevice("B", 0, 0), MakeDevice("a", 0, 0), false, true},
      {"byte-wise, bytes above 0x7f last", MakeDevice("Z", 0, 0), MakeDevice("\xC3\xA9", 0, 0),
       false, true},
      {"digits compare as text", MakeDevice("10.0.0.10", 0, 0), MakeDevice("10.0.0.9", 0, 0), false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
    EXPECT_EQ(c.a < c.b, c.a_before_b);
    EXPECT_FALSE(c.b < c.a && c.a_before_b);
    // Equal devices must be unordered in both directions. Unequal ones must be ordered in exactly
    // one, so a pair that < left undecided would fail here although == tells the two apart.
    if (c.equal)
      EXPECT_FALSE(c.b < c.a);
    else
      EXPECT_NE(c.a < c.b, c.b < c.a);
  }
}

TEST(DeviceTest, PrintedForms) {
  Device listed = MakeDevice("A", 1, 2);
  listed.number = Device::kListNumber;
  // The list number prints as 2816 between the name and the seat. The next device has no number
  // set and prints 0.
  EXPECT_EQ(listed.ToString(), "A:2816@[1, 2]");
  EXPECT_EQ(MakeDevice("127.0.0.4", -1, 0).ToString(), "127.0.0.4:0@[-1, 0]");

  struct Case {
    DeviceState state;
    const char* text;
  };
  const Case states[] = {
      {{false, false, false}, "connected: false doc-camera-valid: false vf-camera-valid: false"},
      {{true, false, true}, "connected: true doc-camera-valid: false vf-camera-valid: true"},
      {{false, true, false}, "connected: false doc-camera-valid: true vf-camera-valid: false"},
      {{true, true, true}, "connected: true doc-camera-valid: true vf-camera-valid: true"},
  };
  for (const Case& c : states)
    EXPECT_EQ(c.state.ToString(), c.text);
}

TEST(DeviceTest, MadeFromTheServicesRecords) {
  pilot::Device service;
  service.ip = "127.0.0.4";
  service.col = 2;
  service.row = 3;
  service.id = "device-03";
  service.type = 1;
  service.serial = "SN000003";
  // The column becomes x and the row becomes y; the values 2 and 3 differ so that a swap would
  // show. The number does not come from the service record but from the second argument.
  const Device device = Device::FromPilot(service, Device::kListNumber);
  EXPECT_EQ(device.name, "127.0.0.4");
  EXPECT_EQ(device.number, 2816);
  EXPECT_EQ(device.x, 2);
  EXPECT_EQ(device.y, 3);
  EXPECT_EQ(device.device_id, "device-03");
  EXPECT_EQ(device.type, 1);
  EXPECT_EQ(device.serial, "SN000003");
  EXPECT_EQ(Device::FromPilot(service, Device::kStateNumber).number, 0);

  // The model's connected flag is the service's Wi-Fi flag; the service's connected flag is
  // not used.
  struct Case {
    pilot::DeviceState service;
    DeviceState expected;
    bool all_good;
  };
  // Each of the first four rows clears one service flag. Clearing the first changes nothing in the
  // result, while clearing the second turns the model's connected flag off; the third and fourth
  // map to the document camera and the view finder.
  const Case cases[] = {
      {{false, true, true, true}, {true, true, true}, true},
      {{true, false, true, true}, {false, true, true}, false},
      {{true, true, false, true}, {true, false, true}, false},
      {{true, true, true, false}, {true, true, false}, false},
      {{false, false, false, false}, {false, false, false}, false},
  };
  for (const Case& c : cases) {
    const DeviceState state = DeviceState::FromPilot(c.service);
    EXPECT_EQ(state, c.expected) << state;
    EXPECT_EQ(state.IsAllGood(), c.all_good) << state;
  }
}

TEST(DeviceStateTest, OrdersLexicographicallyByTheThreeFlags) {
  // All eight combinations in the order (connected, document camera, view finder).
  std::vector<DeviceState> ordered;
  // The connected flag takes the highest bit, so counting upwards gives the lexicographic order: 3
  // is (false, true, true) and comes before 5, (true, false, true).
  for (int bits = 0; bits < 8; ++bits)
    ordered.push_back({(bits & 4) != 0, (bits & 2) != 0, (bits & 1) != 0});
  for (size_t i = 0; i < ordered.size(); ++i) {
    // The pairs with i equal to j are included, so a state must not be less than itself.
    for (size_t j = 0; j < ordered.size(); ++j)
      EXPECT_EQ(ordered[i] < ordered[j], i < j) << ordered[i] << " / " << ordered[j];
  }
  // The map finds keys through < alone. The second write must hit the first key and replace 1 with
  // 2, leaving two entries, with the unconnected state in front.
  std::map<DeviceState, int> keyed;
  keyed[{true, false, true}] = 1;
  keyed[{true, false, true}] = 2;
  keyed[{false, true, true}] = 3;
  ASSERT_EQ(keyed.size(), 2u);
  EXPECT_EQ(keyed.begin()->second, 3);
  EXPECT_EQ(keyed.rbegin()->second, 2);
}

}  // namespace
}  // namespace vell
