// The device service's remote interface. Method order, argument ids and names, and result
// types are the wire contract; every method declares the service's exception as reply
// field 1, so it reaches the caller as pilot_types_v2::Exception.

include "pilot_types_v2.thrift"

namespace cpp pilot_v2

service PilotServiceV2 {
  pilot_types_v2.DeviceMetadataResult GetDeviceMetadata()
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.Result Ping()
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.LoginResult Login(1: pilot_types_v2.LoginRequest login_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.Result Logout(1: pilot_types_v2.Request request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.DeviceDataResult GetDeviceData(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.GetDeviceDataRequest get_device_data_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.Result SetDeviceMode(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.SetDeviceModeRequest device_mode_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.DeviceModeResult GetDeviceMode(1: pilot_types_v2.Request request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.LayoutResult GetDeskLayout(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.GetDeskLayoutRequest layout_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.LayoutResult GetFolderLayout(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.GetFolderLayoutRequest layout_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.ItemTrackingDataResult GetItemTrackingData(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.GetItemTrackingDataRequest get_item_tracking_data_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.Result SetMarkDocumentParameters(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.MarkDocumentParameters mark_document_parameters_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.Result ClearMarkDocumentParameters(1: pilot_types_v2.Request request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.Result CaptureDocuments(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.CaptureDocumentsRequest capture_documents_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.Result StopCapture(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.StopCaptureRequest stop_capture_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.Result StopCaptureAll(1: pilot_types_v2.Request request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.Result EnableCaptureDocumentByGesture(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.EnableCaptureDocumentByGestureRequest
          enable_capture_document_by_gesture_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.Result DisableCaptureDocumentByGesture(1: pilot_types_v2.Request request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.CaptureStatusResult GetCaptureStatus(1: pilot_types_v2.Request request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.DocumentResult GetCapturedDocument(1: pilot_types_v2.Request request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.LiveResult StartPatrolLive(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.StartPatrolLiveRequest patrol_live_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.Result StopPatrolLive(1: pilot_types_v2.Request request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.LiveResult StartItemLive(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.StartItemLiveRequest start_item_live_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.Result StopItemLive(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.StopItemLiveRequest stop_item_live_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.Result SetItemLiveConfig(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.SetItemLiveConfigRequest set_item_live_config_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.ItemLiveConfigResult GetItemLiveConfig(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.GetItemLiveConfigRequest get_item_live_config_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.Result AdjustDeviceAimTargetPosition(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.AdjustDeviceAimTargetPositionRequest device_aim_target_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.CommandResult GetCommand(1: pilot_types_v2.Request request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.Result SendCommand(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.Command command)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.ViewFinderLiveResult StartViewFinderLive(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.StartViewFinderLiveRequest start_view_finder_live_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.Result StopViewFinderLive(1: pilot_types_v2.Request request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.ViewFinderImageResult GetViewFinderImage(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.GetViewFinderImageRequest get_view_finder_image_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.Result SetLayoutConfig(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.SetLayoutConfigRequest set_layout_config_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.LayoutConfigResult GetLayoutConfig(1: pilot_types_v2.Request request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.Result SetEnableEcoMode(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.SetEnableEcoModeRequest set_enable_eco_mode_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.EnableEcoModeResult GetEnableEcoMode(1: pilot_types_v2.Request request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.ViewFindQRCodeResult ReadViewFindQRCode(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.ReadViewFindQRCodeRequest read_view_find_qrcode_request)
      throws (1: pilot_types_v2.Exception ex),

  pilot_types_v2.ViewFindNumCardResult ReadViewFindNumCards(
      1: pilot_types_v2.Request request,
      2: pilot_types_v2.ReadViewFindNumCardsRequest read_view_find_num_cards_request)
      throws (1: pilot_types_v2.Exception ex),
}
