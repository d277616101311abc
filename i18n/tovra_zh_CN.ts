<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Adlink</name>
    <message>
        <source>AutoHeight Failed, bad nozzleId</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AutoHeight Failed, bad start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AutoHeight Failed, bad finish</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AutoHeight Failed, TimeOut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Emg On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AutoHeight Failed, Door is open.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AutoHeight Failed, Z REACHES LIMIT</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Probing nozzle %01</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Random failure.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Door is open while axis (%1) is moving.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timed out while probing home (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>waiting axis %01</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>checking axis %01</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Door is open while probing home.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>U/Z axes are not probed yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not Probed properly.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not all Axes in zero position.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No such input channel (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to move axis (%1) while APS_motion_status (%2) == %3 &lt; 0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to move axis (%1) while it is in ASTP.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to move axis (%1) while it is NOT in CSTP with command (%2).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to move axis (%1) while it is in motion.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to move axis (%1) while APS_motion_io_status (%2) == %3 &lt; 0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to move axis (%1) while it is not servo on.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to move axis (%1) while it is emg on.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to move axis (%1) while it is alarm on.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to probe axis (%1) while APS_motion_status (%2) == %3 &lt; 0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to probe axis (%1) while it is in ASTP.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to probe axis (%1) while APS_motion_io_status (%2) == %3 &lt; 0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to probe axis (%1) while it is not servo on.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to probe axis (%1) while it is emg on.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to probe axis (%1) while it is alarm on.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to move axis (%1) while other axis (%2) APS_motion_status (%3) == %4 &lt; 0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to move axis (%1) while other axis (%2) is in ASTP.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to move axis (%1) while other axis (%2) is NOT in CSTP, with command (%3).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to move axis (%1) while other axis (%2) is in motion.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to move axis (%1) while other axis (%2) APS_motion_io_status (%2) == %3 &lt; 0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to move axis (%1) while other axis (%2) is not servo on.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to move axis (%1) while other axis (%2) is emg on.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to move axis (%1) while other axis (%2) is alarm on.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>axis (%0) is not belong to Z axies {%1, %2, %3, %4}.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>z (%1) &gt; (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>z (%1) &lt; (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>axis (%0) is not belong to U axies {%1, %2, %3, %4}.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Axis x raw position (%1) &gt; Limit (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Axis y raw position (%1) &gt; Limit (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Axis x raw position (%1) &lt; Limit (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Axis y raw position (%1) &lt; Limit (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>abnormal z (%1) position (%2) &gt; (%3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>abnormal z (%1) command (%2) &gt; (%3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Emergency signal is ON!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to move axis (%1) while safety door is left open.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AutoConv</name>
    <message>
        <source>Conversion done.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No used nozzle(s).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pick failed at cell: %1, with nozzle: %2.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AutoProg</name>
    <message>
        <source>No output(s).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No input(s).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Job done.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Project done.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Session done.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No used nozzle.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No available device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There are more active ics than the output will accommodate.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Two many failures on device (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Two many failures on socket (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No available input.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pick failed at cell: %1, with nozzle: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is still exchanging after %2 ms.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tray {%01} is offline.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input and output must both be assigned to TrayX simultaneously.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adapter on programmer (%01) is unmatched.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AutoReload</name>
    <message>
        <source>Project reload refused: parts are held in the machine (%1). Clear them first.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AutoVision</name>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>visioning device %01</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No match for %1, position kept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bad pixels per millimetre: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(%1, %2) -&gt; (%3, %4) too far away .</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>visioning cell %01.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>visioning socket %01.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CardBringUp</name>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to APS_init(); Install ADLINK Drivers first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to init APS Module; card (%01) card_name (%02) != DEVICE_NAME_AMP_20408C.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fatal Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong (%1) with Adlink initialization.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Clamp</name>
    <message>
        <source>Clamp%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Config</name>
    <message>
        <source>Option error (%1) (%2)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DataParcelsModel</name>
    <message>
        <source>parcel id (%1) &lt;= 0</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Device</name>
    <message>
        <source>D%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>is_empty.length(%1) != ioCells().length(%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ICINSOCKET</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IC in socket(s): %01.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ready.length(%1) != ioCells().length(%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to run.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>info.length(%1) != ioCells().length(%2)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Head</name>
    <message>
        <source>(%1, %2) -&gt; (%3, %4) too far away .</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>visioning refpoint.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>clamp is off.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Initializer</name>
    <message>
        <source>Machine snapshot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Project file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2 is unreadable (%3) and could not be kept aside.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2 is unreadable (%3); kept as %4.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Io</name>
    <message>
        <source>Exchange %1.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>Positioning</source>
        <translation>定位</translation>
    </message>
</context>
<context>
    <name>Nozzle</name>
    <message>
        <source>Nozzle%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Parcel</name>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Pin3D</name>
    <message>
        <source>Pin3D</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>TrayA</source>
        <translation>料盘A</translation>
    </message>
    <message>
        <source>TrayM</source>
        <translation>料盘M</translation>
    </message>
    <message>
        <source>TrayNG</source>
        <translation>不良料盘</translation>
    </message>
    <message>
        <source>Hello World</source>
        <translation>你好，世界</translation>
    </message>
    <message>
        <source>Std Error</source>
        <translation>标准错误</translation>
    </message>
    <message>
        <source>Unknown Error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TrayM Ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tube Sensor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clamp 1 Limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clamp 2 Limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clamp 3 Limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clamp 4 Limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clamp 5 Limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clamp 6 Limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clamp 7 Limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clamp 8 Limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TrayA Ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ReelOut Ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>EMG Knob</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screen Sensor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nozzle1 Vacuum</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nozzle2 Vacuum</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nozzle3 Vacuum</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nozzle4 Vacuum</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ReelOut Sig</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ReelOut Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ReelIn1 Step</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ReelIn2 Step</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clamp1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clamp2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clamp3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clamp4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clamp5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clamp6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clamp7</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clamp8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TrayA Exchg</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TrayM Exchg</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Green lamp</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yellow lamp</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Red lamp</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Buzzer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upper Cam Lighting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lower Cam Lighting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nozzle1 Vacuum On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nozzle2 Vacuum On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nozzle3 Vacuum On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nozzle4 Vacuum On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nozzle1 Breaker On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nozzle2 Breaker On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nozzle3 Breaker On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nozzle4 Breaker On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NULL IMAGE</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Reel</name>
    <message>
        <source>Reel%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReelIn</name>
    <message>
        <source>ReelIn1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ReelIn2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cell%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No motion card to step %1 with.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>reelin (%01) stepping</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReelOut</name>
    <message>
        <source>ReelOut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cell%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No motion card to step %1 with.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> ReelOut step timed out.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Socket</name>
    <message>
        <source>Socket%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>S%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Tray</name>
    <message>
        <source>CellUL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CellUR</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CellLR</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please exchange %1 manually</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is full.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No motion card to exchange %1 with.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tray {%1} timed out while exchanging.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>tray (%01) exchanging</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Tube</name>
    <message>
        <source>Tube%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TubeFeeder</name>
    <message>
        <source>Cell%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TubeIn</name>
    <message>
        <source>TubeIn</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TubeOut</name>
    <message>
        <source>TubeOut</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>XImage</name>
    <message>
        <source>&lt;Socket Empty V/Check Result&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Template found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A fresh frame cannot be awaited on the hub&apos;s own thread.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No fresh frame within %1 ms.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No socket or no head for a visual check.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>#Capture-Id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>#Capture-Skt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>#Running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>#Calc-Id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>#Calc-Skt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>#Skt-Badack</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>#Id-Badack</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>socket_job</name>
    <message>
        <source>#Occupied (%1, %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>#Empty (%1, %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>#MightOccupied (%1, %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>#MightEmpty (%1, %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>#Undetermined (%1, %2)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
