<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>SourceHanSansCN-Bold</source>
        <translation>思源黑体 CN Bold</translation>
    </message>
    <message>
        <source>desk mode</source>
        <translation>课桌模式</translation>
    </message>
    <message>
        <source>dorv desk mode</source>
        <translation>双视课桌模式</translation>
    </message>
    <message>
        <source>folder mode</source>
        <translation>文件夹模式</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>未知科目</translation>
    </message>
    <message>
        <source>close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>device %1:</source>
        <translation>设备%1:</translation>
    </message>
    <message>
        <source>retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>vell</source>
        <translation>Tamso 课堂</translation>
    </message>
    <message>
        <source>you can switch the turn off the lights and wait at least more than 5s then turn on the lights again</source>
        <translation>请关闭灯并等待5秒后，再打开灯</translation>
    </message>
</context>
<context>
    <name>vell::AdjustPIPCameraATPositionWidget</name>
    <message>
        <source>Aim target to down</source>
        <translation>下移</translation>
    </message>
    <message>
        <source>Aim target to left</source>
        <translation>左移</translation>
    </message>
    <message>
        <source>Aim target to right</source>
        <translation>右移</translation>
    </message>
    <message>
        <source>Aim target to up</source>
        <translation>上移</translation>
    </message>
</context>
<context>
    <name>vell::CaptureStatusItemView</name>
    <message>
        <source>cannot close the capture status view when capturing, please wait</source>
        <translation>当前正在采集文档，请稍后再试</translation>
    </message>
    <message>
        <source>cannot zoom the document when capturing, please wait</source>
        <translation>当前正在采集文档，无法查看文档，请稍后再试</translation>
    </message>
    <message>
        <source>no capture status, please capture the document first</source>
        <translation>当前页无采集到的文档，请先采集文档</translation>
    </message>
    <message>
        <source>the document is failed, cannot zoom the document</source>
        <translation>当前对象没有采集到的文档，无法查看文档，请重新采集</translation>
    </message>
</context>
<context>
    <name>vell::CaptureTipsView</name>
    <message>
        <source>Ready for collection</source>
        <translation>高清采集准备</translation>
    </message>
    <message>
        <source>Keep sitting upright</source>
        <translation>保持直立坐姿</translation>
    </message>
    <message>
        <source>Keep document center on desk</source>
        <translation>将作业独立置于课桌中心</translation>
    </message>
    <message>
        <source>Keep paper straight</source>
        <translation>如纸面翘曲，请用手指拉平压住边缘</translation>
    </message>
    <message>
        <source>Keep paper stay straight, wait for queue number coming</source>
        <translation>保持纸面静止，等待自己的排队序号消失</translation>
    </message>
    <message>
        <source>(%1) %2</source>
        <translation>（%1） %2</translation>
    </message>
    <message>
        <source>Got it</source>
        <translation>知道了</translation>
    </message>
    <message>
        <source>Don&apos;t show next time</source>
        <translation>下次不显示</translation>
    </message>
</context>
<context>
    <name>vell::DeskLivePreviewView</name>
    <message>
        <source>quit</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>reset</source>
        <translation>重置</translation>
    </message>
    <message>
        <source>rotate left</source>
        <translation>左旋转</translation>
    </message>
    <message>
        <source>rotate right</source>
        <translation>右旋转</translation>
    </message>
    <message>
        <source>sync</source>
        <translation>同步</translation>
    </message>
    <message>
        <source>zoomin</source>
        <translation>放大</translation>
    </message>
    <message>
        <source>zoomout</source>
        <translation>缩小</translation>
    </message>
</context>
<context>
    <name>vell::InnerView</name>
    <message>
        <source>close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>vell::ZBaseDialog</name>
    <message>
        <source>close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>vell::ZMessageBox</name>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>SaveAll</source>
        <translation>全部保存</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>YesToAll</source>
        <translation>全部都是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>NoToAll</source>
        <translation>全部皆否</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>放弃</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>忽略</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>重置</translation>
    </message>
    <message>
        <source>RestoreDefaults</source>
        <translation>恢复默认</translation>
    </message>
</context>
<context>
    <name>vell_ui</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Classroom</source>
        <translation>教室</translation>
    </message>
    <message>
        <source>Capture</source>
        <translation>采集</translation>
    </message>
    <message>
        <source>Stop capture</source>
        <translation>停止采集</translation>
    </message>
    <message>
        <source>Patrol</source>
        <translation>巡视</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>Device offline</source>
        <translation>设备离线</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Statistics</source>
        <translation>统计</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
</context>
<context>
    <name>vell::ItemView</name>
    <message>
        <source>SourceHanSansCN-Bold</source>
        <translation>思源黑体 CN Bold</translation>
    </message>
</context>
<context>
    <name>vell::MainWindow</name>
    <message>
        <source>failed to start item %1 living</source>
        <translation>请求&apos;%1&apos;的直播失败</translation>
    </message>
    <message>
        <source>row %1 col %2</source>
        <translation>行%1列%2</translation>
    </message>
    <message>
        <source>start %1 item live failed</source>
        <translation>请求&apos;%1&apos;的直播失败</translation>
    </message>
    <message>
        <source>this desk already in living</source>
        <translation>当前学生正在直播</translation>
    </message>
    <message>
        <source>remote device mode is %1 but current device mode is %2, use remote device mode</source>
        <translation>警告：无法设置工作模式“%2”，应用设备工作模式“%1”</translation>
    </message>
</context>
<context>
    <name>vell::SelectedItemsView</name>
    <message>
        <source>live</source>
        <translation>直播</translation>
    </message>
    <message>
        <source>scan</source>
        <translation>飞拍</translation>
    </message>
</context>
<context>
    <name>vell::CaptureStatusView</name>
    <message>
        <source>Current Item Size: </source>
        <translation>当前学生数量：</translation>
    </message>
    <message>
        <source>Current Paper Size on Item: </source>
        <translation>当前学生文档数量：</translation>
    </message>
    <message>
        <source>Current Capture Status: </source>
        <translation>当前采集状态：</translation>
    </message>
    <message>
        <source>Current requested Capture Size: </source>
        <translation>请求采集文档的数量：</translation>
    </message>
    <message>
        <source>Current Capture Status Time: </source>
        <translation>上次采集时间：</translation>
    </message>
    <message>
        <source>Current Capture Status Progress: </source>
        <translation>当前采集进度：</translation>
    </message>
    <message>
        <source>Current Captured Document Size: </source>
        <translation>采集到的文档数量：</translation>
    </message>
    <message>
        <source>Current None Captured Document Size: </source>
        <translation>未采集到的文档数量：</translation>
    </message>
</context>
<context>
    <name>vell::DeviceView</name>
    <message>
        <source>failed to boot</source>
        <translation>设备启动失败</translation>
    </message>
</context>
<context>
    <name>vell::DevicesView</name>
    <message>
        <source>devices start failed</source>
        <translation>设备启动失败</translation>
    </message>
    <message>
        <source>waiting for %1 devices started</source>
        <translation>等待%1台设备启动中</translation>
    </message>
    <message>
        <source>device is booting now, wait for network working</source>
        <translation>设备启动中</translation>
    </message>
    <message>
        <source>device network is working now, initializing</source>
        <translation>正在初始化</translation>
    </message>
    <message>
        <source>device is working now</source>
        <translation>初始化完成</translation>
    </message>
</context>
<context>
    <name>vell::internal::DevicesView</name>
    <message>
        <source>Detect loss connection with some devices, connecting it now</source>
        <translation>检测到设备断开，尝试重新连接</translation>
    </message>
    <message>
        <source>connect with some devices failed</source>
        <translation>与设备连接失败</translation>
    </message>
    <message>
        <source>detect device error happened, connecting device now</source>
        <translation>正在连接设备</translation>
    </message>
    <message>
        <source>detect device error happened, trying to recover it</source>
        <translation>正在恢复设备状态</translation>
    </message>
    <message>
        <source>device is recover done now</source>
        <translation>恢复设备状态成功</translation>
    </message>
</context>
</TS>
