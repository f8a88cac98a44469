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
</TS>
