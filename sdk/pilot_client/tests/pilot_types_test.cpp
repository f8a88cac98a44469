/*
 * Pins the values and the memory layout that freshly built client records must have. The first
 * test builds each record afresh, widens the chosen field to a common integer type and compares it
 * in a table, so one loop covers all the record types. The second test fixes the size, entry order
 * and null start of the callback table, which a size check alone could not do. A changed default
 * or a moved entry therefore fails here before it reaches a host.
 */
#include "pilot_types.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace pilot {
namespace {

// One row of the defaults table; int64_t holds enums, flags and container sizes alike, and field
// is the label printed when the row fails.
struct DefaultCase {
  const char* field;
  int64_t actual;
  int64_t expected;
};

// The defaults that other parts of the client rely on: -1 marks "unknown" or "none".
TEST(PilotTypesTest, FreshRecordsCarryTheirDocumentedDefaults) {
  const DefaultCase cases[] = {
      {"Geometry.type", Geometry().type, -1},
      {"Geometry.points", static_cast<int64_t>(Geometry().points.size()), 0},
      {"LayoutItem.type", LayoutItem().type, -1},
      {"LayoutItem.valid", LayoutItem().valid, 0},
      {"LayoutItem.grid_row", LayoutItem().grid_row, -1},
      {"LayoutItem.grid_col", LayoutItem().grid_col, -1},
      {"LayoutItem.geometry.type", LayoutItem().geometry.type, -1},
      {"Layout.kind", Layout().kind, -1},
      {"Layout.width", Layout().width, 0},
      {"Layout.height", Layout().height, 0},
      {"LayoutParam.bgd_gain", LayoutParam().bgd_gain, 75},
      {"LayoutParam.blur_ratio", LayoutParam().blur_ratio, 50},
      {"LayoutParam.enable_antialiasing", LayoutParam().enable_antialiasing, 0},
      {"LayoutParam.enable_pure_bgd_color", LayoutParam().enable_pure_bgd_color, 1},
      {"LayoutParam.width", LayoutParam().width, 0},
      {"LayoutParam.bgd_color", LayoutParam().bgd_color, 0},
      {"Device.col", Device().col, -1},
      {"Device.row", Device().row, -1},
      {"Device.type", Device().type, -1},
      {"DeviceState.connected", DeviceState().connected, 0},
      {"ServerInfo.device_mode", ServerInfo().device_mode, -1},
      {"NumCard.type", NumCard().type, -1},
      {"NumCard.geometry.type", NumCard().geometry.type, -1},
      {"MarkDocumentParameters.type", MarkDocumentParameters().type, -1},
      {"MarkDocumentParameters.document_image_width", MarkDocumentParameters().document_image_width,
       0},
      {"CaptureStatusData.status", CaptureStatusData().status, -1},
      {"CaptureStatusData.queue_index", CaptureStatusData().queue_index, 0},
      {"CaptureDocumentsResult.error", CaptureDocumentsResult().error, 0},
      {"Command.type", Command().type, 0},
      {"ItemQRCode.item.valid", ItemQRCode().item.valid, 0},
  };
  // EXPECT rather than ASSERT lets the loop go on, so one run lists every default that differs.
  for (const DefaultCase& c : cases)
    EXPECT_EQ(c.actual, c.expected) << c.field;
}

// The table is handed across the client's edge as a plain struct of pointers: its layout is
// part of the contract.
TEST(PilotTypesTest, CallbackTableHasTenNullEntriesInTheirFixedOrder) {
  // An added or removed entry stops the build here, before the offsets are looked at.
  static_assert(sizeof(NotifyCallbacks) == 10 * sizeof(void (*)()), "ten pointers");
  const size_t offsets[] = {
      offsetof(NotifyCallbacks, on_documents),        offsetof(NotifyCallbacks, on_capture_status),
      offsetof(NotifyCallbacks, on_command_key),      offsetof(NotifyCallbacks, reserved),
      offsetof(NotifyCallbacks, on_layout_changed),   offsetof(NotifyCallbacks, on_devices),
      offsetof(NotifyCallbacks, on_device_state),     offsetof(NotifyCallbacks, on_video_frame),
      offsetof(NotifyCallbacks, on_eco_mode_changed), offsetof(NotifyCallbacks, can_enter_eco_mode),
  };
  // Swapping two entries keeps the total size, so each offset is checked too: with 8-byte pointers
  // on_layout_changed, entry 4, must sit at byte 32.
  for (size_t i = 0; i < 10; ++i)
    EXPECT_EQ(offsets[i], i * sizeof(void (*)())) << "entry " << i;

  // A const object without an initializer compiles only if the type initializes its own members,
  // so dropping those defaults breaks the build instead of leaving stray pointers.
  const NotifyCallbacks table;
  EXPECT_EQ(table.on_documents, nullptr);
  EXPECT_EQ(table.on_video_frame, nullptr);
  EXPECT_EQ(table.can_enter_eco_mode, nullptr);
}

}  // namespace
}  // namespace pilot
