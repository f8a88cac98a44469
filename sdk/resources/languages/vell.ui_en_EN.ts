<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_EN">
<context>
    <name>QObject</name>
    <message>
        <source>SourceHanSansCN-Bold</source>
        <translation>SourceHanSansCN-Bold</translation>
    </message>
    <message>
        <source>desk mode</source>
        <translation>Desk mode</translation>
    </message>
    <message>
        <source>dorv desk mode</source>
        <translation>Dual-view desk mode</translation>
    </message>
    <message>
        <source>folder mode</source>
        <translation>Folder mode</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>device %1:</source>
        <translation>Device %1:</translation>
    </message>
    <message>
        <source>retry</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>vell</source>
        <translation>Tamso Classroom</translation>
    </message>
    <message>
        <source>you can switch the turn off the lights and wait at least more than 5s then turn on the lights again</source>
        <translation>Turn the lights off, wait at least 5 seconds, then turn them on again</translation>
    </message>
</context>
<context>
    <name>vell::AdjustPIPCameraATPositionWidget</name>
    <message>
        <source>Aim target to down</source>
        <translation>Aim target to down</translation>
    </message>
    <message>
        <source>Aim target to left</source>
        <translation>Aim target to left</translation>
    </message>
    <message>
        <source>Aim target to right</source>
        <translation>Aim target to right</translation>
    </message>
    <message>
        <source>Aim target to up</source>
        <translation>Aim target to up</translation>
    </message>
</context>
<context>
    <name>vell::CaptureStatusItemView</name>
    <message>
        <source>cannot close the capture status view when capturing, please wait</source>
        <translation>cannot close the capture status view when capturing, please wait</translation>
    </message>
    <message>
        <source>cannot zoom the document when capturing, please wait</source>
        <translation>cannot zoom the document when capturing, please wait</translation>
    </message>
    <message>
        <source>no capture status, please capture the document first</source>
        <translation>no capture status, please capture the document first</translation>
    </message>
    <message>
        <source>the document is failed, cannot zoom the document</source>
        <translation>the document is failed, cannot zoom the document</translation>
    </message>
</context>
<context>
    <name>vell::CaptureTipsView</name>
    <message>
        <source>Ready for collection</source>
        <translation>Ready for collection</translation>
    </message>
    <message>
        <source>Keep sitting upright</source>
        <translation>Keep sitting upright</translation>
    </message>
    <message>
        <source>Keep document center on desk</source>
        <translation>Keep document center on desk</translation>
    </message>
    <message>
        <source>Keep paper straight</source>
        <translation>Keep paper straight</translation>
    </message>
    <message>
        <source>Keep paper stay straight, wait for queue number coming</source>
        <translation>Keep paper stay straight, wait for queue number coming</translation>
    </message>
    <message>
        <source>(%1) %2</source>
        <translation>(%1) %2</translation>
    </message>
    <message>
        <source>Got it</source>
        <translation>Got it</translation>
    </message>
    <message>
        <source>Don&apos;t show next time</source>
        <translation>Don&apos;t show next time</translation>
    </message>
</context>
<context>
    <name>vell::DeskLivePreviewView</name>
    <message>
        <source>quit</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>reset</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>rotate left</source>
        <translation>Rotate left</translation>
    </message>
    <message>
        <source>rotate right</source>
        <translation>Rotate right</translation>
    </message>
    <message>
        <source>sync</source>
        <translation>Sync</translation>
    </message>
    <message>
        <source>zoomin</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>zoomout</source>
        <translation>Zoom out</translation>
    </message>
</context>
<context>
    <name>vell::InnerView</name>
    <message>
        <source>close</source>
        <translation>close</translation>
    </message>
</context>
<context>
    <name>vell::ZBaseDialog</name>
    <message>
        <source>close</source>
        <translation>close</translation>
    </message>
</context>
<context>
    <name>vell::ZMessageBox</name>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>SaveAll</source>
        <translation>SaveAll</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>YesToAll</source>
        <translation>YesToAll</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>NoToAll</source>
        <translation>NoToAll</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Abort</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Discard</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>RestoreDefaults</source>
        <translation>RestoreDefaults</translation>
    </message>
</context>
<context>
    <name>vell_ui</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Classroom</source>
        <translation>Classroom</translation>
    </message>
    <message>
        <source>Capture</source>
        <translation>Capture</translation>
    </message>
    <message>
        <source>Stop capture</source>
        <translation>Stop capture</translation>
    </message>
    <message>
        <source>Patrol</source>
        <translation>Patrol</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Devices</translation>
    </message>
    <message>
        <source>Device offline</source>
        <translation>Device offline</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Statistics</source>
        <translation>Statistics</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
</context>
<context>
    <name>vell::ItemView</name>
    <message>
        <source>SourceHanSansCN-Bold</source>
        <translation>SourceHanSansCN-Bold</translation>
    </message>
</context>
<context>
    <name>vell::MainWindow</name>
    <message>
        <source>failed to start item %1 living</source>
        <translation>Could not start the live stream of %1</translation>
    </message>
    <message>
        <source>row %1 col %2</source>
        <translation>row %1, column %2</translation>
    </message>
    <message>
        <source>start %1 item live failed</source>
        <translation>Could not play the live stream of %1</translation>
    </message>
    <message>
        <source>this desk already in living</source>
        <translation>This desk is live already</translation>
    </message>
    <message>
        <source>remote device mode is %1 but current device mode is %2, use remote device mode</source>
        <translation>Warning: cannot set the work mode “%2”, the device&apos;s work mode “%1” is used</translation>
    </message>
</context>
<context>
    <name>vell::SelectedItemsView</name>
    <message>
        <source>live</source>
        <translation>live</translation>
    </message>
    <message>
        <source>scan</source>
        <translation>scan</translation>
    </message>
</context>
<context>
    <name>vell::CaptureStatusView</name>
    <message>
        <source>Current Item Size: </source>
        <translation>Current item count: </translation>
    </message>
    <message>
        <source>Current Paper Size on Item: </source>
        <translation>Current pages per item: </translation>
    </message>
    <message>
        <source>Current Capture Status: </source>
        <translation>Current capture status: </translation>
    </message>
    <message>
        <source>Current requested Capture Size: </source>
        <translation>Requested captures: </translation>
    </message>
    <message>
        <source>Current Capture Status Time: </source>
        <translation>Last capture time: </translation>
    </message>
    <message>
        <source>Current Capture Status Progress: </source>
        <translation>Current capture progress: </translation>
    </message>
    <message>
        <source>Current Captured Document Size: </source>
        <translation>Captured pages: </translation>
    </message>
    <message>
        <source>Current None Captured Document Size: </source>
        <translation>Pages not captured: </translation>
    </message>
</context>
<context>
    <name>vell::DeviceView</name>
    <message>
        <source>failed to boot</source>
        <translation>Failed to boot</translation>
    </message>
</context>
<context>
    <name>vell::DevicesView</name>
    <message>
        <source>devices start failed</source>
        <translation>The devices failed to start</translation>
    </message>
    <message>
        <source>waiting for %1 devices started</source>
        <translation>Waiting for %1 devices to start</translation>
    </message>
    <message>
        <source>device is booting now, wait for network working</source>
        <translation>Booting</translation>
    </message>
    <message>
        <source>device network is working now, initializing</source>
        <translation>Initializing</translation>
    </message>
    <message>
        <source>device is working now</source>
        <translation>Ready</translation>
    </message>
</context>
<context>
    <name>vell::internal::DevicesView</name>
    <message>
        <source>Detect loss connection with some devices, connecting it now</source>
        <translation>Lost the connection with some devices, reconnecting</translation>
    </message>
    <message>
        <source>connect with some devices failed</source>
        <translation>Could not reconnect some devices</translation>
    </message>
    <message>
        <source>detect device error happened, connecting device now</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>detect device error happened, trying to recover it</source>
        <translation>Recovering</translation>
    </message>
    <message>
        <source>device is recover done now</source>
        <translation>Recovered</translation>
    </message>
</context>
</TS>
