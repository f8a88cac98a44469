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
</TS>
