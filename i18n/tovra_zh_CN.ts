<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AccountsMgrWindow</name>
    <message>
        <source>Accounts Management</source>
        <translation>账户管理</translation>
    </message>
</context>
<context>
    <name>AccountsMgrWindowImpl</name>
    <message>
        <source>Not Match</source>
        <translation>两次输入不一致</translation>
    </message>
    <message>
        <source>Failed to add new user.</source>
        <translation>添加新用户失败。</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>New User</source>
        <translation>新用户</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Repeat Password</source>
        <translation>确认密码</translation>
    </message>
    <message>
        <source>New</source>
        <translation>新建</translation>
    </message>
    <message>
        <source>The administrator&apos;s account cannot be removed.</source>
        <translation>管理员账户不能删除。</translation>
    </message>
    <message>
        <source>The account that is logged in cannot be removed.</source>
        <translation>当前登录的账户不能删除。</translation>
    </message>
    <message>
        <source>Failed to remove the account.</source>
        <translation>删除账户失败。</translation>
    </message>
    <message>
        <source>Only the administrator may add, change or remove accounts.</source>
        <translation>只有管理员可以添加、修改或删除账户。</translation>
    </message>
</context>
<context>
    <name>Adlink</name>
    <message>
        <source>AutoHeight Failed, bad nozzleId</source>
        <translation>自动测高失败：吸嘴编号错误</translation>
    </message>
    <message>
        <source>AutoHeight Failed, bad start</source>
        <translation>自动测高失败：起点错误</translation>
    </message>
    <message>
        <source>AutoHeight Failed, bad finish</source>
        <translation>自动测高失败：终点错误</translation>
    </message>
    <message>
        <source>AutoHeight Failed, TimeOut</source>
        <translation>自动测高失败：超时</translation>
    </message>
    <message>
        <source>Emg On</source>
        <translation>急停已按下</translation>
    </message>
    <message>
        <source>AutoHeight Failed, Door is open.</source>
        <translation>自动测高失败：安全门未关。</translation>
    </message>
    <message>
        <source>AutoHeight Failed, Z REACHES LIMIT</source>
        <translation>自动测高失败：Z 轴到达限位</translation>
    </message>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation>用户中止，已在 (%01) 处终止</translation>
    </message>
    <message>
        <source>Probing nozzle %01</source>
        <translation>吸嘴%01 测高中</translation>
    </message>
    <message>
        <source>Random failure.</source>
        <translation>随机故障。</translation>
    </message>
    <message>
        <source>Door is open while axis (%1) is moving.</source>
        <translation>轴 (%1) 运动中安全门被打开。</translation>
    </message>
    <message>
        <source>Timed out while probing home (%1).</source>
        <translation>回原点超时 (%1)。</translation>
    </message>
    <message>
        <source>waiting axis %01</source>
        <translation>等待轴 %01</translation>
    </message>
    <message>
        <source>checking axis %01</source>
        <translation>检查轴 %01</translation>
    </message>
    <message>
        <source>Door is open while probing home.</source>
        <translation>回原点时安全门被打开。</translation>
    </message>
    <message>
        <source>U/Z axes are not probed yet.</source>
        <translation>U/Z 轴尚未回原点。</translation>
    </message>
    <message>
        <source>Not Probed properly.</source>
        <translation>未正确回原点。</translation>
    </message>
    <message>
        <source>Not all Axes in zero position.</source>
        <translation>并非所有轴都在零点位置。</translation>
    </message>
    <message>
        <source>No such input channel (%1).</source>
        <translation>无此输入通道 (%1)。</translation>
    </message>
    <message>
        <source>Try to move axis (%1) while APS_motion_status (%2) == %3 &lt; 0</source>
        <translation>试图移动轴 (%1)，但 APS_motion_status (%2) == %3 &lt; 0</translation>
    </message>
    <message>
        <source>Try to move axis (%1) while it is in ASTP.</source>
        <translation>试图移动轴 (%1)，但该轴处于异常停止 (ASTP)。</translation>
    </message>
    <message>
        <source>Try to move axis (%1) while it is NOT in CSTP with command (%2).</source>
        <translation>试图移动轴 (%1)，但该轴未处于指令停止 (CSTP)，指令 (%2)。</translation>
    </message>
    <message>
        <source>Try to move axis (%1) while it is in motion.</source>
        <translation>试图移动轴 (%1)，但该轴正在运动。</translation>
    </message>
    <message>
        <source>Try to move axis (%1) while APS_motion_io_status (%2) == %3 &lt; 0</source>
        <translation>试图移动轴 (%1)，但 APS_motion_io_status (%2) == %3 &lt; 0</translation>
    </message>
    <message>
        <source>Try to move axis (%1) while it is not servo on.</source>
        <translation>试图移动轴 (%1)，但该轴伺服未上电。</translation>
    </message>
    <message>
        <source>Try to move axis (%1) while it is emg on.</source>
        <translation>试图移动轴 (%1)，但急停已触发。</translation>
    </message>
    <message>
        <source>Try to move axis (%1) while it is alarm on.</source>
        <translation>试图移动轴 (%1)，但该轴报警。</translation>
    </message>
    <message>
        <source>Try to probe axis (%1) while APS_motion_status (%2) == %3 &lt; 0</source>
        <translation>试图让轴 (%1) 回原点，但 APS_motion_status (%2) == %3 &lt; 0</translation>
    </message>
    <message>
        <source>Try to probe axis (%1) while it is in ASTP.</source>
        <translation>试图让轴 (%1) 回原点，但该轴处于异常停止 (ASTP)。</translation>
    </message>
    <message>
        <source>Try to probe axis (%1) while APS_motion_io_status (%2) == %3 &lt; 0</source>
        <translation>试图让轴 (%1) 回原点，但 APS_motion_io_status (%2) == %3 &lt; 0</translation>
    </message>
    <message>
        <source>Try to probe axis (%1) while it is not servo on.</source>
        <translation>试图让轴 (%1) 回原点，但该轴伺服未上电。</translation>
    </message>
    <message>
        <source>Try to probe axis (%1) while it is emg on.</source>
        <translation>试图让轴 (%1) 回原点，但急停已触发。</translation>
    </message>
    <message>
        <source>Try to probe axis (%1) while it is alarm on.</source>
        <translation>试图让轴 (%1) 回原点，但该轴报警。</translation>
    </message>
    <message>
        <source>Try to move axis (%1) while other axis (%2) APS_motion_status (%3) == %4 &lt; 0</source>
        <translation>试图移动轴 (%1)，但另一轴 (%2) 的 APS_motion_status (%3) == %4 &lt; 0</translation>
    </message>
    <message>
        <source>Try to move axis (%1) while other axis (%2) is in ASTP.</source>
        <translation>试图移动轴 (%1)，但另一轴 (%2) 处于异常停止 (ASTP)。</translation>
    </message>
    <message>
        <source>Try to move axis (%1) while other axis (%2) is NOT in CSTP, with command (%3).</source>
        <translation>试图移动轴 (%1)，但另一轴 (%2) 未处于指令停止 (CSTP)，指令 (%3)。</translation>
    </message>
    <message>
        <source>Try to move axis (%1) while other axis (%2) is in motion.</source>
        <translation>试图移动轴 (%1)，但另一轴 (%2) 正在运动。</translation>
    </message>
    <message>
        <source>Try to move axis (%1) while other axis (%2) APS_motion_io_status (%2) == %3 &lt; 0</source>
        <translation>试图移动轴 (%1)，但另一轴 (%2) 的 APS_motion_io_status (%2) == %3 &lt; 0</translation>
    </message>
    <message>
        <source>Try to move axis (%1) while other axis (%2) is not servo on.</source>
        <translation>试图移动轴 (%1)，但另一轴 (%2) 伺服未上电。</translation>
    </message>
    <message>
        <source>Try to move axis (%1) while other axis (%2) is emg on.</source>
        <translation>试图移动轴 (%1)，但另一轴 (%2) 急停已触发。</translation>
    </message>
    <message>
        <source>Try to move axis (%1) while other axis (%2) is alarm on.</source>
        <translation>试图移动轴 (%1)，但另一轴 (%2) 报警。</translation>
    </message>
    <message>
        <source>axis (%0) is not belong to Z axies {%1, %2, %3, %4}.</source>
        <translation>轴 (%0) 不属于 Z 轴 {%1, %2, %3, %4}。</translation>
    </message>
    <message>
        <source>z (%1) &gt; (%2)</source>
        <translation>z (%1) &gt; (%2)</translation>
    </message>
    <message>
        <source>z (%1) &lt; (%2)</source>
        <translation>z (%1) &lt; (%2)</translation>
    </message>
    <message>
        <source>axis (%0) is not belong to U axies {%1, %2, %3, %4}.</source>
        <translation>轴 (%0) 不属于 U 轴 {%1, %2, %3, %4}。</translation>
    </message>
    <message>
        <source>Axis x raw position (%1) &gt; Limit (%2)</source>
        <translation>X 轴原始位置 (%1) 超出上限 (%2)</translation>
    </message>
    <message>
        <source>Axis y raw position (%1) &gt; Limit (%2)</source>
        <translation>Y 轴原始位置 (%1) 超出上限 (%2)</translation>
    </message>
    <message>
        <source>Axis x raw position (%1) &lt; Limit (%2)</source>
        <translation>X 轴原始位置 (%1) 低于下限 (%2)</translation>
    </message>
    <message>
        <source>Axis y raw position (%1) &lt; Limit (%2)</source>
        <translation>Y 轴原始位置 (%1) 低于下限 (%2)</translation>
    </message>
    <message>
        <source>abnormal z (%1) position (%2) &gt; (%3)</source>
        <translation>Z 轴 (%1) 位置异常 (%2) &gt; (%3)</translation>
    </message>
    <message>
        <source>abnormal z (%1) command (%2) &gt; (%3)</source>
        <translation>Z 轴 (%1) 指令异常 (%2) &gt; (%3)</translation>
    </message>
    <message>
        <source>Emergency signal is ON!</source>
        <translation>急停信号已触发！</translation>
    </message>
    <message>
        <source>Try to move axis (%1) while safety door is left open.</source>
        <translation>试图移动轴 (%1)，但安全门未关。</translation>
    </message>
    <message>
        <source>moving axis %01</source>
        <translation>移动轴 %01</translation>
    </message>
    <message>
        <source>ADLINK ERROR! CODE: %1</source>
        <translation>运动控制卡错误！代码：%1</translation>
    </message>
    <message>
        <source>Random error</source>
        <translation>随机错误</translation>
    </message>
</context>
<context>
    <name>AdlinkImpl</name>
    <message>
        <source>I/O</source>
        <translation>I/O</translation>
    </message>
    <message>
        <source>Axis %1/%2</source>
        <translation>轴 %1/%2</translation>
    </message>
</context>
<context>
    <name>AdlinkMotion</name>
    <message>
        <source>Axis: </source>
        <translation>轴：</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>I/O status</source>
        <translation>I/O 状态</translation>
    </message>
</context>
<context>
    <name>AdlinkUiWindow</name>
    <message>
        <source>Adlink</source>
        <translation>运动控制卡</translation>
    </message>
</context>
<context>
    <name>AirCtrl</name>
    <message>
        <source>Vacm</source>
        <translation>吸真空</translation>
    </message>
    <message>
        <source>Break</source>
        <translation>破真空</translation>
    </message>
    <message>
        <source>Shut</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>AirKnob</name>
    <message>
        <source>Air</source>
        <translation>气路</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>静音</translation>
    </message>
</context>
<context>
    <name>Auto</name>
    <message>
        <source>The records database is locked by another connection, nothing is started: try again once it is free (%1).</source>
        <translation>记录数据库被另一个连接锁定，未启动任何运行：请在其释放后重试（%1）。</translation>
    </message>
    <message>
        <source>The records database cannot be written, nothing is started (%1).</source>
        <translation>记录数据库无法写入，未启动任何运行（%1）。</translation>
    </message>
    <message>
        <source>The machine snapshot cannot be stored, nothing is started (%1).</source>
        <translation>机器快照无法保存，未启动任何运行（%1）。</translation>
    </message>
    <message>
        <source>A halt asked before this start is still in force: the run ends at once. A start by /autoprog, /autoprog/start, /autoconv or /autoconv/start keeps an earlier stop or halt; the window&apos;s Start and the /start/... routes withdraw it.</source>
        <translation>本次启动之前的中止请求仍然有效：运行立即结束。经 /autoprog、/autoprog/start、/autoconv 或 /autoconv/start 启动会保留之前的停止或中止请求；窗口的“启动”和 /start/... 路由会撤销它。</translation>
    </message>
    <message>
        <source>A stop asked before this start is still in force: the run ends at once. A start by /autoprog, /autoprog/start, /autoconv or /autoconv/start keeps an earlier stop or halt; the window&apos;s Start and the /start/... routes withdraw it.</source>
        <translation>本次启动之前的停止请求仍然有效：运行立即结束。经 /autoprog、/autoprog/start、/autoconv 或 /autoconv/start 启动会保留之前的停止或中止请求；窗口的“启动”和 /start/... 路由会撤销它。</translation>
    </message>
</context>
<context>
    <name>AutoAuditImpl</name>
    <message>
        <source>Machine pre-run verification.</source>
        <translation>设备运行前自检。</translation>
    </message>
    <message>
        <source>Audit</source>
        <translation>自检</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Allowed Diff X</source>
        <translation>允许偏差 X</translation>
    </message>
    <message>
        <source>Allowed Diff Y</source>
        <translation>允许偏差 Y</translation>
    </message>
    <message>
        <source>Allowed Diff Nozzle</source>
        <translation>允许偏差 吸嘴</translation>
    </message>
    <message>
        <source>Heighting Z upper Gap</source>
        <translation>测高 Z 上间隙</translation>
    </message>
    <message>
        <source>Heighting Z lower Gap</source>
        <translation>测高 Z 下间隙</translation>
    </message>
    <message>
        <source>Allowed Diff Z</source>
        <translation>允许偏差 Z</translation>
    </message>
</context>
<context>
    <name>AutoAuditWindow</name>
    <message>
        <source>AutoAudit</source>
        <translation>自检</translation>
    </message>
</context>
<context>
    <name>AutoConv</name>
    <message>
        <source>Conversion done.</source>
        <translation>转料完成。</translation>
    </message>
    <message>
        <source>No used nozzle(s).</source>
        <translation>没有启用的吸嘴。</translation>
    </message>
    <message>
        <source>Pick failed at cell: %1, with nozzle: %2.</source>
        <translation>取料失败：%1，%2。</translation>
    </message>
    <message>
        <source>conversion pass</source>
        <translation>转料循环</translation>
    </message>
    <message>
        <source>%1 has %2 parts to pick</source>
        <translation>%1 有 %2 颗芯片可取</translation>
    </message>
    <message>
        <source>%1 has %2 free places</source>
        <translation>%1 有 %2 个空位</translation>
    </message>
    <message>
        <source>%1 is held in %2, which gives and takes no part until it is released (%3)</source>
        <translation>%1 的 %2 被占用，在释放之前既不供料也不收料（%3）</translation>
    </message>
</context>
<context>
    <name>AutoConvBar</name>
    <message>
        <source>Target</source>
        <translation>目标</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>当前</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>启动</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>复位</translation>
    </message>
</context>
<context>
    <name>AutoProg</name>
    <message>
        <source>%1 was exchanged by this run and can do no more for it again, with no part moved since: the run ends rather than exchange it once more. Check its capacity, its counts and the roles of the media.</source>
        <translation>%1 已被本次运行更换，此后未移动任何芯片，它仍无法再为运行所用：运行结束，不再次更换。请检查其容量、计数和各料盘的角色。</translation>
    </message>
    <message>
        <source>Exchange %1: it is used up, and the run goes on with the others of its role.</source>
        <translation>更换 %1：它已用完，运行继续使用同一角色的其他料盘。</translation>
    </message>
    <message>
        <source>1 part remains in %1: the run&apos;s end says what frees it.</source>
        <translation>%1 中还留有 1 颗芯片：运行结束信息说明了如何处理。</translation>
    </message>
    <message>
        <source>%1 parts remain in %2: the run&apos;s end says what frees them.</source>
        <translation>%2 中还留有 %1 颗芯片：运行结束信息说明了如何处理。</translation>
    </message>
    <message>
        <source>No output(s).</source>
        <translation>没有出料位。</translation>
    </message>
    <message>
        <source>No input(s).</source>
        <translation>没有进料位。</translation>
    </message>
    <message>
        <source>Job done.</source>
        <translation>工单完成。</translation>
    </message>
    <message>
        <source>Project done.</source>
        <translation>项目完成。</translation>
    </message>
    <message>
        <source>Session done.</source>
        <translation>批次完成。</translation>
    </message>
    <message>
        <source>No used nozzle.</source>
        <translation>没有启用的吸嘴。</translation>
    </message>
    <message>
        <source>No available device.</source>
        <translation>没有可用的烧录器。</translation>
    </message>
    <message>
        <source>There are more active ics than the output will accommodate.</source>
        <translation>在制芯片数量超过出料位的容量。</translation>
    </message>
    <message>
        <source>Two many failures on device (%1).</source>
        <translation>烧录器 (%1) 失败次数过多。</translation>
    </message>
    <message>
        <source>Two many failures on socket (%1).</source>
        <translation>烧录座 (%1) 失败次数过多。</translation>
    </message>
    <message>
        <source>No available input.</source>
        <translation>没有可用的进料。</translation>
    </message>
    <message>
        <source>Pick failed at cell: %1, with nozzle: %2.</source>
        <translation>取料失败：%1，%2。</translation>
    </message>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation>用户中止，已在 (%01) 处终止</translation>
    </message>
    <message>
        <source>%1 is still exchanging after %2 ms.</source>
        <translation>%1 在 %2 ms 后仍在换盘。</translation>
    </message>
    <message>
        <source>Tray {%01} is offline.</source>
        <translation>料盘 {%01} 未就位。</translation>
    </message>
    <message>
        <source>Adapter on programmer (%01) is unmatched.</source>
        <translation>烧录器 (%01) 上的适配座不匹配。</translation>
    </message>
    <message>
        <source>Parts %1 were left in sockets or on nozzles by an interrupted run: run a clearing or reset first.</source>
        <translation>中断的运行在烧录座或吸嘴上留下了芯片 %1：请先清料或复位。</translation>
    </message>
    <message>
        <source>1 part remains in %1: Clear takes it out, Start goes on.</source>
        <translation>%1 中留有 1 颗芯片：“清料”将其取出，“启动”继续生产。</translation>
    </message>
    <message>
        <source>%1 parts remain in %2: Clear takes them out, Start goes on.</source>
        <translation>%2 中留有 %1 颗芯片：“清料”将其取出，“启动”继续生产。</translation>
    </message>
    <message>
        <source>The on-the-fly pass would take axis %1 to %2 mm, outside its travel (%3 to %4 mm): teach the nozzles&apos; positions over the lower camera or turn the pass off.</source>
        <translation>飞拍路径会使 %1 轴移动到 %2 mm，超出其行程（%3 至 %4 mm）：请在下相机上示教吸嘴位置，或关闭飞拍。</translation>
    </message>
    <message>
        <source>1 part remains in %1: the output has no room for it; the run&apos;s end says what frees it.</source>
        <translation>%1 中还留有 1 颗芯片：输出没有空位放它；运行结束信息说明了如何腾出空位。</translation>
    </message>
    <message>
        <source>%1 parts remain in %2: the output has no room for them; the run&apos;s end says what frees it.</source>
        <translation>%2 中还留有 %1 颗芯片：输出没有空位放它们；运行结束信息说明了如何腾出空位。</translation>
    </message>
    <message>
        <source>1 part remains in %1: Clear takes it out.</source>
        <translation>%1 中还留有 1 颗芯片：清料会将其取出。</translation>
    </message>
    <message>
        <source>%1 parts remain in %2: Clear takes them out.</source>
        <translation>%2 中还留有 %1 颗芯片：清料会将其取出。</translation>
    </message>
    <message>
        <source>The part picked onto %1 from %2 could not be recorded: %3. %1 holds it: check it, then run a clearing.</source>
        <translation>从 %2 吸到 %1 上的芯片无法记录：%3。%1 上仍吸着该芯片：请检查，然后清料。</translation>
    </message>
    <message>
        <source>%1 may hold a part that a move left there without its record: check, then run a clearing or reset first.</source>
        <translation>%1 中可能留有一颗未被记录的搬运芯片：请检查，然后先清料或复位。</translation>
    </message>
    <message>
        <source>%1 exchanging</source>
        <translation>%1 换盘中</translation>
    </message>
    <message>
        <source>clearing pass</source>
        <translation>清料循环</translation>
    </message>
    <message>
        <source>production pass</source>
        <translation>生产循环</translation>
    </message>
    <message>
        <source>nothing is left to pick in %1</source>
        <translation>%1 中已无芯片可取</translation>
    </message>
    <message>
        <source>no part is in the machine</source>
        <translation>机器中没有芯片</translation>
    </message>
    <message>
        <source>Parts without a record (a conversion&apos;s) are left in %1: run a clearing, which puts them into the reject tray, or a reset first.</source>
        <translation>%1 中留有无记录的芯片（转料留下的）：请先清料（会将其放入不良料盘）或复位。</translation>
    </message>
    <message>
        <source>The output (%1) has taken no passed part for %3 s: those on %2 stay on their nozzles, never put into the reject tray. Give the output room (exchange or empty it), then start again: the run puts them there first.</source>
        <translation>输出（%1）已有 %3 秒未接收合格芯片：%2 上的芯片留在吸嘴上，绝不放入不良料盘。请给输出腾出空位（更换或清空），然后重新开始：运行会先把它们放到那里。</translation>
    </message>
    <message>
        <source>Check %1 and take out any part in it, then release it (%2) or reset %3.</source>
        <translation>请检查 %1 并取出其中的芯片，然后释放它（%2）或复位 %3。</translation>
    </message>
    <message>
        <source>Check %1 and take out any part in it, then release it (%2).</source>
        <translation>请检查 %1 并取出其中的芯片，然后释放它（%2）。</translation>
    </message>
    <message>
        <source>%1 has no free pocket for the part in a unit.</source>
        <translation>%1 没有空料穴放编程器中的那颗芯片。</translation>
    </message>
    <message>
        <source>%1 has no free pocket for the %2 parts in the units.</source>
        <translation>%1 没有空料穴放编程器中的 %2 颗芯片。</translation>
    </message>
    <message>
        <source>Make a medium with free pockets the output (I/O configuration, or POST /io), then run the clearing: it puts the parts there, each counted once and its row naming its pocket.</source>
        <translation>请把一个有空料穴的料盘或料带设为输出（进出料配置，或 POST /io），然后清料：芯片会放到那里，每颗只计数一次，其记录写明所在料穴。</translation>
    </message>
    <message>
        <source>Part %1 on %2 may lie in pocket %3, held since its place there was cut short: it is put nowhere else. Check %3: if it is empty, release it (Release %3 on the production page, or POST /io/release with its tag, {&quot;pocket&quot;:&quot;%4&quot;}); if the part lies there, count it there (Part in %3, or POST /io/release with {&quot;pocket&quot;:&quot;%4&quot;,&quot;holdsPart&quot;:true}). Then run the clearing again.</source>
        <translation>%2 上的芯片 %1 可能在料穴 %3 中，该料穴因放入搬运被中断而被占用：芯片不会被放到别处。请检查 %3：若为空，释放它（生产页面上的“释放 %3”，或以其标签 {&quot;pocket&quot;:&quot;%4&quot;} 调用 POST /io/release）；若芯片在其中，就在那里计数（“芯片在 %3”，或以 {&quot;pocket&quot;:&quot;%4&quot;,&quot;holdsPart&quot;:true} 调用 POST /io/release）。然后再次清料。</translation>
    </message>
    <message>
        <source>Release %1 on the production page, or POST /io/release with its tag, {&quot;pocket&quot;:&quot;%2&quot;}</source>
        <translation>生产页面上的“释放 %1”，或以其标签 {&quot;pocket&quot;:&quot;%2&quot;} 调用 POST /io/release</translation>
    </message>
    <message>
        <source>Release each on the production page, or POST /io/release once for each with its tag, such as {&quot;pocket&quot;:&quot;%1&quot;}</source>
        <translation>在生产页面上逐个释放，或以各料穴的标签对每个料穴各调用一次 POST /io/release，例如 {&quot;pocket&quot;:&quot;%1&quot;}</translation>
    </message>
    <message>
        <source>The output has no room left for the passed parts on the nozzles while pocket %1 is held. %2 Then start again.</source>
        <translation>料穴 %1 被占用时，输出已没有空位放吸嘴上的合格芯片。%2 然后再重新开始。</translation>
    </message>
    <message>
        <source>The output has no room left for the parts in the units while pocket %1 is held. %2 Then run the clearing again.</source>
        <translation>料穴 %1 被占用时，输出已没有空位放编程器中的芯片。%2 然后再次清料。</translation>
    </message>
    <message>
        <source>%1 can take or give no more parts and is neither exchanged nor reset while pocket %2 is held. %3 Then start again.</source>
        <translation>%1 已无法再放入或取出芯片，料穴 %2 被占用时既不更换也不复位。%3 然后再重新开始。</translation>
    </message>
    <message>
        <source>Part %1 was left in a socket or on a nozzle by an interrupted run: run a clearing or reset first.</source>
        <translation>中断的运行在烧录座或吸嘴上留下了芯片 %1：请先清料或复位。</translation>
    </message>
    <message>
        <source>Part %1 on %2 may lie in pocket %3, held since its place there was cut short: if it lies there, count it there (Part in %3, or POST /io/release with its tag, {&quot;pocket&quot;:&quot;%4&quot;,&quot;holdsPart&quot;:true}); if %3 is empty, release it (Release %3 on the production page, or POST /io/release with {&quot;pocket&quot;:&quot;%4&quot;}).</source>
        <translation>%2 上的芯片 %1 可能在料穴 %3 中，该料穴因放入搬运被中断而被占用：若芯片在其中，就在那里计数（“芯片在 %3”，或以其标签 {&quot;pocket&quot;:&quot;%4&quot;,&quot;holdsPart&quot;:true} 调用 POST /io/release）；若 %3 为空，释放它（生产页面上的“释放 %3”，或以 {&quot;pocket&quot;:&quot;%4&quot;} 调用 POST /io/release）。</translation>
    </message>
</context>
<context>
    <name>AutoProgBar</name>
    <message>
        <source>Start</source>
        <translation>启动</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清料</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>复位</translation>
    </message>
    <message>
        <source>Release %1</source>
        <translation>释放 %1</translation>
    </message>
    <message>
        <source>A move into pocket %1 was cut short: check it and take out any part in it, then release it.</source>
        <translation>放入料穴 %1 的搬运被中断：请检查并取出其中的芯片，然后释放它。</translation>
    </message>
    <message>
        <source>Part in %1</source>
        <translation>芯片在 %1</translation>
    </message>
    <message>
        <source>The part whose place into pocket %1 was cut short lies there: count it there and free its nozzle.</source>
        <translation>放入料穴 %1 被中断的芯片就在其中：在那里计数并释放其吸嘴。</translation>
    </message>
</context>
<context>
    <name>AutoProgOptions</name>
    <message>
        <source>Cv for Inpick</source>
        <translation>取料视觉</translation>
    </message>
    <message>
        <source>Device P/Check</source>
        <translation>烧录器空座检测</translation>
    </message>
    <message>
        <source>Pin3D</source>
        <translation>3D 引脚</translation>
    </message>
    <message>
        <source>Device V/Check</source>
        <translation>烧录座视觉检测</translation>
    </message>
</context>
<context>
    <name>AutoReload</name>
    <message>
        <source>Project reload refused: parts are held in the machine (%1). Clear them first.</source>
        <translation>拒绝重新加载项目：设备中仍有芯片 (%1)。请先清料。</translation>
    </message>
    <message>
        <source>Project reload refused: a programmer unit&apos;s job still runs.</source>
        <translation>拒绝重新加载项目：烧录器的任务仍在运行。</translation>
    </message>
    <message>
        <source>Abnormal project configuration, it should contains: %1</source>
        <translation>项目配置异常，缺少：%1</translation>
    </message>
</context>
<context>
    <name>AutoTestImpl</name>
    <message>
        <source>Machine Test.</source>
        <translation>设备测试。</translation>
    </message>
    <message>
        <source>Counter</source>
        <translation>计数</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>复位</translation>
    </message>
    <message>
        <source>Elapsed</source>
        <translation>已用时间</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>测试</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
</context>
<context>
    <name>AutoTestWindow</name>
    <message>
        <source>AutoTest</source>
        <translation>自动测试</translation>
    </message>
</context>
<context>
    <name>AutoVision</name>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation>用户中止，已在 (%01) 处终止</translation>
    </message>
    <message>
        <source>visioning device %01</source>
        <translation>视觉定位烧录器 %01</translation>
    </message>
    <message>
        <source>No match for %1, position kept.</source>
        <translation>%1 未匹配到，位置保持不变。</translation>
    </message>
    <message>
        <source>Bad pixels per millimetre: %1.</source>
        <translation>每毫米像素数错误：%1。</translation>
    </message>
    <message>
        <source>(%1, %2) -&gt; (%3, %4) too far away .</source>
        <translation>(%1, %2) -&gt; (%3, %4) 偏差过大。</translation>
    </message>
    <message>
        <source>visioning cell %01.</source>
        <translation>视觉定位穴位 %01。</translation>
    </message>
    <message>
        <source>visioning socket %01.</source>
        <translation>视觉定位烧录座 %01。</translation>
    </message>
</context>
<context>
    <name>CameraBringUp</name>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Failed to IMV_init(); Install Huaray Camera Drivers first.</source>
        <translation>IMV_init() 失败；请先安装 Huaray 相机驱动。</translation>
    </message>
    <message>
        <source>Failed to IMV_EnumDevices(); Install Huaray Camera Drivers first.</source>
        <translation>IMV_EnumDevices() 失败；请先安装 Huaray 相机驱动。</translation>
    </message>
    <message>
        <source>Failed to IMV_init(); Huaray Cameras are not properly installed or initialized.</source>
        <translation>IMV_init() 失败；Huaray 相机未正确安装或初始化。</translation>
    </message>
</context>
<context>
    <name>CameraHuaray</name>
    <message>
        <source>The camera SDK is not loaded.</source>
        <translation>相机 SDK 未加载。</translation>
    </message>
</context>
<context>
    <name>CameraImpl</name>
    <message>
        <source>Exposure Time:</source>
        <translation>曝光时间：</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Train</source>
        <translation>学习</translation>
    </message>
    <message>
        <source>Pix / mm</source>
        <translation>像素/毫米</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>Calc</source>
        <translation>计算</translation>
    </message>
    <message>
        <source>RT Calc</source>
        <translation>实时计算</translation>
    </message>
</context>
<context>
    <name>CardBringUp</name>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Failed to APS_init(); Install ADLINK Drivers first.</source>
        <translation>APS_init() 失败；请先安装 ADLINK 驱动。</translation>
    </message>
    <message>
        <source>Failed to init APS Module; card (%01) card_name (%02) != DEVICE_NAME_AMP_20408C.</source>
        <translation>APS 模块初始化失败；卡 (%01) 型号 (%02) != DEVICE_NAME_AMP_20408C。</translation>
    </message>
    <message>
        <source>Fatal Error!</source>
        <translation>严重错误！</translation>
    </message>
    <message>
        <source>Wrong (%1) with Adlink initialization.</source>
        <translation>运动控制卡初始化出错 (%1)。</translation>
    </message>
    <message>
        <source>ANY-CHECK-EQ ERROR (%1)[%2] ne (%3)[%4] :
%5 .</source>
        <translation>检查不相等错误 (%1)[%2] ne (%3)[%4] ：
%5 。</translation>
    </message>
</context>
<context>
    <name>CheckedSpin</name>
    <message>
        <source>%1: a whole number from %2 to %3</source>
        <translation>%1：%2 到 %3 之间的整数</translation>
    </message>
    <message>
        <source>%1: at least %2</source>
        <translation>%1：至少为 %2</translation>
    </message>
</context>
<context>
    <name>Clamp</name>
    <message>
        <source>Clamp%1</source>
        <translation>压座%1</translation>
    </message>
</context>
<context>
    <name>Config</name>
    <message>
        <source>Option error (%1) (%2)</source>
        <translation>选项错误 (%1) (%2)</translation>
    </message>
    <message>
        <source>Option error (%1) (%2): the HTTP routes and the push channel need a port each</source>
        <translation>选项错误 (%1) (%2)：HTTP 接口和推送通道各需一个端口</translation>
    </message>
    <message>
        <source>bad entry: %1, %2, %3.</source>
        <translation>配置项错误：%1, %2, %3。</translation>
    </message>
</context>
<context>
    <name>Counters</name>
    <message>
        <source>Job</source>
        <translation>工单</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>批次</translation>
    </message>
    <message>
        <source>quantity</source>
        <translation>数量</translation>
    </message>
    <message>
        <source>pass</source>
        <translation>良品</translation>
    </message>
    <message>
        <source>fail</source>
        <translation>不良</translation>
    </message>
    <message>
        <source>uph</source>
        <translation>UPH</translation>
    </message>
    <message>
        <source>used</source>
        <translation>用时</translation>
    </message>
</context>
<context>
    <name>CpkImpl</name>
    <message>
        <source>Single</source>
        <translation>单次</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>no match</source>
        <translation>未匹配</translation>
    </message>
</context>
<context>
    <name>CpkWindow</name>
    <message>
        <source>Cpk</source>
        <translation>Cpk</translation>
    </message>
</context>
<context>
    <name>DataCpkModel</name>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation>用户中止，已在 (%01) 处终止</translation>
    </message>
    <message>
        <source>CPK sample %1 failed: the mark was not found in the frame.</source>
        <translation>CPK 样本 %1 失败：图像中未找到标记。</translation>
    </message>
    <message>
        <source>No CPK mark is taught: teach the template of the CPK mark, then sample again. No sample was taken.</source>
        <translation>尚未示教 CPK 标记：请先示教 CPK 标记的模板，然后重新采样。未采集任何样本。</translation>
    </message>
    <message>
        <source>not a local file</source>
        <translation>不是本地文件</translation>
    </message>
    <message>
        <source>CPK samples not exported to %1: %2</source>
        <translation>CPK 样本未导出到 %1：%2</translation>
    </message>
</context>
<context>
    <name>DataParcelsModel</name>
    <message>
        <source>parcel id (%1) &lt;= 0</source>
        <translation>物料编号 (%1) &lt;= 0</translation>
    </message>
    <message>
        <source>parcel id (%1) out of range</source>
        <translation>物料编号 (%1) 超出范围</translation>
    </message>
</context>
<context>
    <name>Device</name>
    <message>
        <source>D%1</source>
        <translation>D%1</translation>
    </message>
    <message>
        <source>Programmer %1 answered %2 sockets (is_empty), the machine has %3 for it.</source>
        <translation>烧录器 %1 应答了 %2 个烧录座 (is_empty)，本机为它设有 %3 个。</translation>
    </message>
    <message>
        <source>ICINSOCKET</source>
        <translation>ICINSOCKET</translation>
    </message>
    <message>
        <source>IC in socket(s): %01.</source>
        <translation>烧录座中有芯片：%01。</translation>
    </message>
    <message>
        <source>Programmer %1 answered %2 sockets (ready_to_run), the machine has %3 for it.</source>
        <translation>烧录器 %1 应答了 %2 个烧录座 (ready_to_run)，本机为它设有 %3 个。</translation>
    </message>
    <message>
        <source>Failed to run.</source>
        <translation>运行失败。</translation>
    </message>
    <message>
        <source>Programmer %1 answered %2 sockets (opinfo), the machine has %3 for it.</source>
        <translation>烧录器 %1 应答了 %2 个烧录座 (opinfo)，本机为它设有 %3 个。</translation>
    </message>
    <message>
        <source>User Halting, aborted at (%1)</source>
        <translation>用户中止，已在 (%1) 处终止</translation>
    </message>
    <message>
        <source>No whole reply within %1 ms.</source>
        <translation>%1 ms 内未收到完整应答。</translation>
    </message>
    <message>
        <source>no key: opinfo</source>
        <translation>应答缺少字段：opinfo</translation>
    </message>
    <message>
        <source>value is not an array: opinfo</source>
        <translation>字段不是数组：opinfo</translation>
    </message>
    <message>
        <source>value is not an integer: opinfo</source>
        <translation>字段不是整数：opinfo</translation>
    </message>
    <message>
        <source>key(is_empty) doesn&apos;t exists.</source>
        <translation>应答缺少字段：is_empty。</translation>
    </message>
    <message>
        <source>value is not an array: is_empty</source>
        <translation>字段不是数组：is_empty</translation>
    </message>
    <message>
        <source>no key: ready_to_run</source>
        <translation>应答缺少字段：ready_to_run</translation>
    </message>
    <message>
        <source>value is not an array: ready_to_run</source>
        <translation>字段不是数组：ready_to_run</translation>
    </message>
    <message>
        <source>no key: ack</source>
        <translation>应答缺少字段：ack</translation>
    </message>
    <message>
        <source>value is not a bool: ack</source>
        <translation>字段不是布尔值：ack</translation>
    </message>
    <message>
        <source>no key: status</source>
        <translation>应答缺少字段：status</translation>
    </message>
    <message>
        <source>value is not a int: status</source>
        <translation>字段不是整数：status</translation>
    </message>
    <message>
        <source>bad adapter info:</source>
        <translation>适配座信息错误：</translation>
    </message>
    <message>
        <source>programmer unit without clamp;</source>
        <translation>烧录器没有压座；</translation>
    </message>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation>用户中止，已在 (%01) 处终止</translation>
    </message>
    <message>
        <source>Device (%1) Timed out (%2).  </source>
        <translation>烧录器 (%1) 超时 (%2)。</translation>
    </message>
    <message>
        <source>The programmer configuration changed!</source>
        <translation>烧录器配置已改变！</translation>
    </message>
    <message>
        <source>The programmer should NOT be in state: %1.</source>
        <translation>烧录器不应处于状态：%1。</translation>
    </message>
    <message>
        <source>wait device %1.</source>
        <translation>等待烧录器 %1。</translation>
    </message>
    <message>
        <source>wait device status %1.</source>
        <translation>等待烧录器 %1 的状态。</translation>
    </message>
</context>
<context>
    <name>ExceptionImpl</name>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>ExceptionWindow</name>
    <message>
        <source>Exception</source>
        <translation>异常</translation>
    </message>
</context>
<context>
    <name>FileDialog</name>
    <message>
        <source>File name</source>
        <translation>文件名称</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>过滤器</translation>
    </message>
</context>
<context>
    <name>Head</name>
    <message>
        <source>(%1, %2) -&gt; (%3, %4) too far away .</source>
        <translation>(%1, %2) -&gt; (%3, %4) 偏差过大。</translation>
    </message>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation>用户中止，已在 (%01) 处终止</translation>
    </message>
    <message>
        <source>visioning refpoint.</source>
        <translation>视觉定位参考点。</translation>
    </message>
    <message>
        <source>clamp is off.</source>
        <translation>压座未打开。</translation>
    </message>
    <message>
        <source>on-the-fly pass</source>
        <translation>飞拍</translation>
    </message>
    <message>
        <source>bad height.</source>
        <translation>高度错误。</translation>
    </message>
    <message>
        <source>bad nozzle id: %1;</source>
        <translation>吸嘴编号错误：%1；</translation>
    </message>
    <message>
        <source>heights and nozzles differ: %1 / %2;</source>
        <translation>高度数与吸嘴数不一致：%1 / %2；</translation>
    </message>
    <message>
        <source>detected positions: %1;</source>
        <translation>检测到的位置数：%1；</translation>
    </message>
    <message>
        <source>bad option: speed == %1;</source>
        <translation>选项错误：速度 == %1；</translation>
    </message>
    <message>
        <source>bad speed limit: %1 %2 %3;</source>
        <translation>速度上限错误：%1 %2 %3；</translation>
    </message>
    <message>
        <source>bad speed ratio: %1 %2 %3;</source>
        <translation>速度比例错误：%1 %2 %3；</translation>
    </message>
    <message>
        <source>bad speed ratio: %1;</source>
        <translation>速度比例错误：%1；</translation>
    </message>
    <message>
        <source>bad target: %1;</source>
        <translation>目标位置错误：%1；</translation>
    </message>
    <message>
        <source>bad target: (%1, %2);</source>
        <translation>目标位置错误：(%1, %2)；</translation>
    </message>
    <message>
        <source>bad speed limit: %1 %2 %3 (%4);</source>
        <translation>速度上限错误：%1 %2 %3（配置 %4）；</translation>
    </message>
    <message>
        <source>bad speed ratio: %1 %2 %3 (%4);</source>
        <translation>速度比例错误：%1 %2 %3（配置 %4）；</translation>
    </message>
</context>
<context>
    <name>HeightProbeWindow</name>
    <message>
        <source>Probing height</source>
        <translation>测高</translation>
    </message>
    <message>
        <source>Air pressure sensor is used to probe height. Sensing failure might cause machine damage. Do make sure that target position is OK.</source>
        <translation>测高使用气压传感器。检测失败可能损坏设备。请务必确认目标位置正确。</translation>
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
        <source>Probe Height Now</source>
        <translation>立即测高</translation>
    </message>
    <message>
        <source>Close in </source>
        <translation>自动关闭倒计时 </translation>
    </message>
</context>
<context>
    <name>HolderCheckpoint</name>
    <message>
        <source>part %1 from %2 to %3</source>
        <translation>芯片 %1 从 %2 到 %3</translation>
    </message>
    <message>
        <source>Moves under way when the program stopped, check both places of each: %1.</source>
        <translation>程序停止时正在进行的搬运，请检查每项的两个位置：%1。</translation>
    </message>
    <message>
        <source>%1 stays out of use until a clearing or a reset.</source>
        <translation>%1 在清料或复位前停用。</translation>
    </message>
    <message>
        <source>%1 stays held, also after the clearing, until it is released or its medium is reset.</source>
        <translation>%1 保持占用（清料后亦然），直到被释放或其所在料盘、料带或料管复位。</translation>
    </message>
    <message>
        <source>%1 in %2</source>
        <translation>%2 中的芯片 %1</translation>
    </message>
    <message>
        <source>Parts left in sockets or on nozzles by an interrupted run: %1.</source>
        <translation>中断的运行在烧录座或吸嘴上留下的芯片：%1。</translation>
    </message>
    <message>
        <source>Run a clearing before the next production run.</source>
        <translation>下次生产前请先清料。</translation>
    </message>
    <message>
        <source>a part without a record in %1</source>
        <translation>%1 中的无记录芯片</translation>
    </message>
</context>
<context>
    <name>ImageProc</name>
    <message>
        <source>%1 holds no %2: nothing to match.</source>
        <translation>%1 中没有 %2：无可匹配的内容。</translation>
    </message>
    <message>
        <source>%1 is no folder that can be read.</source>
        <translation>%1 不是可读取的文件夹。</translation>
    </message>
    <message>
        <source>No folder in %1 holds a stored match (target.jpg and templ.jpg).</source>
        <translation>%1 中没有任何文件夹包含已存储的匹配（target.jpg 和 templ.jpg）。</translation>
    </message>
</context>
<context>
    <name>ImageProcImpl</name>
    <message>
        <source>Browse ...</source>
        <translation>浏览…</translation>
    </message>
    <message>
        <source>Proc</source>
        <translation>处理</translation>
    </message>
    <message>
        <source>Halt</source>
        <translation>中止</translation>
    </message>
</context>
<context>
    <name>ImageProcWindow</name>
    <message>
        <source>ImageProc</source>
        <translation>图像处理</translation>
    </message>
</context>
<context>
    <name>Initializer</name>
    <message>
        <source>Machine snapshot</source>
        <translation>设备快照</translation>
    </message>
    <message>
        <source>Project file</source>
        <translation>项目文件</translation>
    </message>
    <message>
        <source>%1 %2 is unreadable (%3) and could not be kept aside.</source>
        <translation>%1 %2 无法读取 (%3)，且无法另存备份。</translation>
    </message>
    <message>
        <source>%1 %2 is unreadable (%3); kept as %4.</source>
        <translation>%1 %2 无法读取 (%3)；已另存为 %4。</translation>
    </message>
    <message>
        <source>The media could not be checked; nothing is changed.</source>
        <translation>无法检查料盘料管；未做任何更改。</translation>
    </message>
    <message>
        <source>Project file %1 not loaded, nothing of it is taken: %2</source>
        <translation>项目文件 %1 未加载，其中的设置均未采用：%2</translation>
    </message>
</context>
<context>
    <name>Io</name>
    <message>
        <source>Exchange %1.</source>
        <translation>更换 %1。</translation>
    </message>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation>用户中止，已在 (%01) 处终止</translation>
    </message>
    <message>
        <source>%1 counts %2 parts, more than its capacity %3: the count and the capacity are kept, and %1 takes no more parts until it is exchanged or reset; check the parts in it</source>
        <translation>%1 计数为 %2 个芯片，超过其容量 %3：计数和容量均保留，%1 在更换或复位之前不再放入芯片；请检查其中的芯片</translation>
    </message>
    <message>
        <source>%1 counts %2 parts, more than its capacity %3: the count and the capacity are kept; check the parts in it</source>
        <translation>%1 计数为 %2 个芯片，超过其容量 %3：计数和容量均保留；请检查其中的芯片</translation>
    </message>
</context>
<context>
    <name>IoConfImpl</name>
    <message>
        <source>Orientation</source>
        <translation>方向</translation>
    </message>
    <message>
        <source>Cell Number</source>
        <translation>穴位数</translation>
    </message>
    <message>
        <source>Capacity</source>
        <translation>容量</translation>
    </message>
    <message>
        <source>Use</source>
        <translation>启用</translation>
    </message>
    <message>
        <source>Pick</source>
        <translation>取料</translation>
    </message>
    <message>
        <source>Place</source>
        <translation>放料</translation>
    </message>
    <message>
        <source>Rows</source>
        <translation>行数</translation>
    </message>
    <message>
        <source>Columns</source>
        <translation>列数</translation>
    </message>
    <message>
        <source>Input</source>
        <translation>进料</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>出料</translation>
    </message>
    <message>
        <source>Auxilliary</source>
        <translation>辅助</translation>
    </message>
    <message>
        <source>Ng</source>
        <translation>不良品</translation>
    </message>
    <message>
        <source>Tray</source>
        <translation>料盘</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>手动</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>TrayNg</source>
        <translation>不良料盘</translation>
    </message>
    <message>
        <source>TubeIn</source>
        <translation>管装进料</translation>
    </message>
    <message>
        <source>TubeOut</source>
        <translation>管装出料</translation>
    </message>
    <message>
        <source>ReelIn</source>
        <translation>编带进料</translation>
    </message>
    <message>
        <source>ReelOut</source>
        <translation>编带出料</translation>
    </message>
    <message>
        <source>TrayX</source>
        <translation>料盘X</translation>
    </message>
    <message>
        <source>TrayM</source>
        <translation>料盘M</translation>
    </message>
    <message>
        <source>TrayA</source>
        <translation>料盘A</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <source>TrayNG</source>
        <translation>不良料盘</translation>
    </message>
</context>
<context>
    <name>IoConfWindow</name>
    <message>
        <source>I/O Configuration</source>
        <translation>进出料配置</translation>
    </message>
</context>
<context>
    <name>JobReportWindow</name>
    <message>
        <source>Job Report</source>
        <translation>工单报表</translation>
    </message>
</context>
<context>
    <name>JobWindow</name>
    <message>
        <source>Job</source>
        <translation>工单</translation>
    </message>
</context>
<context>
    <name>JobWindowImpl</name>
    <message>
        <source>Job</source>
        <translation>工单</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Quantity</source>
        <translation>数量</translation>
    </message>
    <message>
        <source>IsTotal</source>
        <translation>计总数</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Update &amp;&amp; Close</source>
        <translation>更新并关闭</translation>
    </message>
</context>
<context>
    <name>KnobBox</name>
    <message>
        <source>Zero</source>
        <translation>归零</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>Positioning</source>
        <translation>定位</translation>
    </message>
    <message>
        <source>IoConf</source>
        <translation>进出料配置</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>Sync</source>
        <translation>同步</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>AutoProg</source>
        <translation>自动烧录</translation>
    </message>
    <message>
        <source>Programming</source>
        <translation>烧录</translation>
    </message>
    <message>
        <source>AutoConv</source>
        <translation>自动转料</translation>
    </message>
    <message>
        <source>Converting</source>
        <translation>转料</translation>
    </message>
    <message>
        <source>Project</source>
        <translation>项目</translation>
    </message>
    <message>
        <source>Job</source>
        <translation>工单</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>批次</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>加载项目</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>归位</translation>
    </message>
    <message>
        <source>Maintenance</source>
        <translation>维护</translation>
    </message>
    <message>
        <source>Probe</source>
        <translation>回原点</translation>
    </message>
    <message>
        <source>Adlink</source>
        <translation>运动控制卡</translation>
    </message>
    <message>
        <source>Exception</source>
        <translation>异常</translation>
    </message>
    <message>
        <source>OnTheFly</source>
        <translation>飞拍</translation>
    </message>
    <message>
        <source>Active Parcels</source>
        <translation>在机物料</translation>
    </message>
    <message>
        <source>AutoAudit</source>
        <translation>自检</translation>
    </message>
    <message>
        <source>AutoTest</source>
        <translation>自动测试</translation>
    </message>
    <message>
        <source>ImageProc</source>
        <translation>图像处理</translation>
    </message>
    <message>
        <source>Nymra</source>
        <translation>烧录器模拟</translation>
    </message>
    <message>
        <source>Cpk</source>
        <translation>Cpk</translation>
    </message>
    <message>
        <source>Mapping</source>
        <translation>工作区地图</translation>
    </message>
    <message>
        <source>Job Report</source>
        <translation>工单报表</translation>
    </message>
    <message>
        <source>Project Report</source>
        <translation>项目报表</translation>
    </message>
    <message>
        <source>Session Report</source>
        <translation>批次报表</translation>
    </message>
    <message>
        <source>Parcels Report</source>
        <translation>物料报表</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>注销</translation>
    </message>
    <message>
        <source>Set Admin Password</source>
        <translation>设置管理员密码</translation>
    </message>
    <message>
        <source>Accounts Management</source>
        <translation>账户管理</translation>
    </message>
    <message>
        <source>Threads</source>
        <translation>线程</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>开启设备</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭设备</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>恢复默认</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>复位</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Pages</source>
        <translation>页面(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>工具(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Windows</source>
        <translation>窗口(&amp;W)</translation>
    </message>
    <message>
        <source>&amp;Reports</source>
        <translation>报表(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Users</source>
        <translation>用户(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Languages</source>
        <translation>语言(&amp;L)</translation>
    </message>
    <message>
        <source>&amp;Debug</source>
        <translation>调试(&amp;D)</translation>
    </message>
    <message>
        <source>Halt</source>
        <translation>中止</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>All are going to be reset to defaults.</source>
        <translation>所有设置都将恢复为默认值。</translation>
    </message>
    <message>
        <source>Are you sure?</source>
        <translation>确定吗？</translation>
    </message>
    <message>
        <source>You will have to restart the application to let language change to take effect.</source>
        <translation>需重新启动程序，语言更改才会生效。</translation>
    </message>
    <message>
        <source>Initializing</source>
        <translation>初始化中</translation>
    </message>
    <message>
        <source>Loading ...</source>
        <translation>加载中…</translation>
    </message>
    <message>
        <source>Quiting</source>
        <translation>正在退出</translation>
    </message>
    <message>
        <source>Sync ...</source>
        <translation>同步中…</translation>
    </message>
    <message>
        <source>Close during a run</source>
        <translation>运行中关闭</translation>
    </message>
    <message>
        <source>A run is active. Stop it at the end of the pass and close, halt it now and close (the parts being programmed are lost), or go on with the run?</source>
        <translation>正在运行。在本轮结束时停止并关闭，立即中止并关闭（正在烧录的芯片将作废），还是继续运行？</translation>
    </message>
    <message>
        <source>Stop and close</source>
        <translation>停止并关闭</translation>
    </message>
    <message>
        <source>Halt and close</source>
        <translation>中止并关闭</translation>
    </message>
    <message>
        <source>Go on with the run</source>
        <translation>继续运行</translation>
    </message>
    <message>
        <source>Closing after the run</source>
        <translation>运行结束后关闭</translation>
    </message>
    <message>
        <source>Waiting for the run to end and for the programmer units to finish the parts in their sockets (units still programming: %1). The window closes then.</source>
        <translation>正在等待运行结束，并等待烧录器烧完烧录座中的芯片（还有 %1 台烧录器在烧录）。之后窗口将关闭。</translation>
    </message>
    <message>
        <source>System</source>
        <translation>跟随系统</translation>
    </message>
</context>
<context>
    <name>MainFooter</name>
    <message>
        <source>Halting</source>
        <translation>中止中</translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>停止中</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>下一个</translation>
    </message>
    <message>
        <source>Input</source>
        <translation>进料</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>出料</translation>
    </message>
    <message>
        <source>Aux</source>
        <translation>辅助</translation>
    </message>
    <message>
        <source>Ng</source>
        <translation>不良品</translation>
    </message>
    <message>
        <source>Nozzle</source>
        <translation>吸嘴</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>烧录器</translation>
    </message>
    <message>
        <source>Socket</source>
        <translation>烧录座</translation>
    </message>
    <message>
        <source>Crawl</source>
        <translation>微速</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>低速</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>中速</translation>
    </message>
    <message>
        <source>High</source>
        <translation>高速</translation>
    </message>
    <message>
        <source>Dryrun</source>
        <translation>空跑</translation>
    </message>
    <message>
        <source>TrayX</source>
        <translation>料盘X</translation>
    </message>
    <message>
        <source>TrayM</source>
        <translation>料盘M</translation>
    </message>
    <message>
        <source>TrayA</source>
        <translation>料盘A</translation>
    </message>
    <message>
        <source>ReelIn</source>
        <translation>编带进料</translation>
    </message>
    <message>
        <source>TubeIn</source>
        <translation>管装进料</translation>
    </message>
    <message>
        <source>ReelOut</source>
        <translation>编带出料</translation>
    </message>
    <message>
        <source>TubeOut</source>
        <translation>管装出料</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <source>TrayNG</source>
        <translation>不良料盘</translation>
    </message>
</context>
<context>
    <name>MappingImpl</name>
    <message>
        <source>Gen</source>
        <translation>生成</translation>
    </message>
    <message>
        <source>load</source>
        <translation>加载</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Saving the map...</source>
        <translation>正在保存地图...</translation>
    </message>
    <message>
        <source>Loading the map...</source>
        <translation>正在加载地图...</translation>
    </message>
    <message>
        <source>No map yet: Gen maps the work area with the upper camera, load opens a saved map.</source>
        <translation>还没有地图：“生成”用上相机绘制工作区地图，“加载”打开已保存的地图。</translation>
    </message>
    <message>
        <source>JPEG files (*.jpeg)</source>
        <translation>JPEG 文件 (*.jpeg)</translation>
    </message>
</context>
<context>
    <name>MappingWindow</name>
    <message>
        <source>Mapping</source>
        <translation>工作区地图</translation>
    </message>
</context>
<context>
    <name>MediaGate</name>
    <message>
        <source>%1 Cell Number</source>
        <translation>%1 穴位数</translation>
    </message>
    <message>
        <source>%1 Capacity</source>
        <translation>%1 容量</translation>
    </message>
    <message>
        <source>%1 Use</source>
        <translation>%1 启用</translation>
    </message>
    <message>
        <source>%1 Rows and Columns</source>
        <translation>%1 行数和列数</translation>
    </message>
    <message>
        <source>%1: %2 is held; release it or reset %3 first</source>
        <translation>%1：%2 被占用；请先释放它或复位 %3</translation>
    </message>
    <message>
        <source>%1: the recorded parts %2 in %3 would be dropped; take them out or reset %3 first</source>
        <translation>%1：%3 中已记录的芯片 %2 将会丢失；请先取出它们或复位 %3</translation>
    </message>
    <message>
        <source>%1: %2 holds placed parts (count %3); reset %4 first</source>
        <translation>%1：%2 中有已放入的芯片（计数 %3）；请先复位 %4</translation>
    </message>
    <message>
        <source>%1 Capacity: at least %2 while %3 holds %2 parts</source>
        <translation>%1 容量：%3 中有 %2 个芯片时至少为 %2</translation>
    </message>
    <message>
        <source>%1: %2 would hold %3 parts, more than its capacity %4</source>
        <translation>%1：%2 将有 %3 个芯片，超过其容量 %4</translation>
    </message>
    <message>
        <source>%1: %2 would count %3 parts while its pockets hold %4; reset %5 first</source>
        <translation>%1：%2 的计数将为 %3，而其穴位中有 %4 个芯片；请先复位 %5</translation>
    </message>
    <message>
        <source>%1 refused: %2</source>
        <translation>%1 被拒绝：%2</translation>
    </message>
</context>
<context>
    <name>MediaRoles</name>
    <message>
        <source>input</source>
        <translation>进料</translation>
    </message>
    <message>
        <source>output</source>
        <translation>出料</translation>
    </message>
    <message>
        <source>auxiliary medium</source>
        <translation>辅助料位</translation>
    </message>
    <message>
        <source>reject medium</source>
        <translation>不良品料位</translation>
    </message>
    <message>
        <source>TrayA</source>
        <translation>料盘A</translation>
    </message>
    <message>
        <source>TrayM</source>
        <translation>料盘M</translation>
    </message>
    <message>
        <source>TubeIn</source>
        <translation>管装进料</translation>
    </message>
    <message>
        <source>TubeOut</source>
        <translation>管装出料</translation>
    </message>
    <message>
        <source>ReelIn</source>
        <translation>编带进料</translation>
    </message>
    <message>
        <source>ReelOut</source>
        <translation>编带出料</translation>
    </message>
    <message>
        <source>TrayNG</source>
        <translation>不良料盘</translation>
    </message>
    <message>
        <source>TrayX</source>
        <translation>料盘X</translation>
    </message>
    <message>
        <source>%1 takes parts and gives none: it cannot be the %2.</source>
        <translation>%1 只放入芯片、不供给芯片：不能作为%2。</translation>
    </message>
    <message>
        <source>%1 gives parts and takes none: it cannot be the %2.</source>
        <translation>%1 只供给芯片、不放入芯片：不能作为%2。</translation>
    </message>
    <message>
        <source>TrayX takes turns with TrayM and TrayA as input and output only: it cannot be the %1.</source>
        <translation>料盘X 只让料盘M 与料盘A 轮流作为进料和出料：不能作为%1。</translation>
    </message>
    <message>
        <source>%1 cannot be both the %2 and the %3: no run works one medium in these two roles. Choose another medium for one of them.</source>
        <translation>%1 不能同时作为%2和%3：没有任何运行能让同一料位担任这两个角色。请为其中一个角色另选料位。</translation>
    </message>
    <message>
        <source>Input and output must both be assigned to TrayX simultaneously.</source>
        <translation>进料和出料必须同时指定为同一个料盘 (TrayX)。</translation>
    </message>
</context>
<context>
    <name>MessageDialog</name>
    <message>
        <source>Show Details...</source>
        <translation>显示详情...</translation>
    </message>
    <message>
        <source>Hide Details...</source>
        <translation>隐藏详情...</translation>
    </message>
</context>
<context>
    <name>Nozzle</name>
    <message>
        <source>Nozzle%1</source>
        <translation>吸嘴%1</translation>
    </message>
</context>
<context>
    <name>Nozzles</name>
    <message>
        <source>Nozzles</source>
        <translation>吸嘴</translation>
    </message>
</context>
<context>
    <name>NymraWindow</name>
    <message>
        <source>Listening</source>
        <translation>监听中</translation>
    </message>
    <message>
        <source>Not listening on port %1: %2. Another program holds the port; close it, then open this window again.</source>
        <translation>未在端口 %1 上监听：%2。另一个程序占用了该端口；请关闭它，然后重新打开此窗口。</translation>
    </message>
</context>
<context>
    <name>OnTheFlyImpl</name>
    <message>
        <source>Left</source>
        <translation>左</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>右</translation>
    </message>
    <message>
        <source>Offset X</source>
        <translation>X 偏差</translation>
    </message>
    <message>
        <source>Offset Y</source>
        <translation>Y 偏差</translation>
    </message>
    <message>
        <source>Offset angle</source>
        <translation>角度偏差</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>结果</translation>
    </message>
    <message>
        <source>Found</source>
        <translation>已识别</translation>
    </message>
    <message>
        <source>Not found</source>
        <translation>未识别</translation>
    </message>
</context>
<context>
    <name>OnTheFlyWindow</name>
    <message>
        <source>On The Fly</source>
        <translation>飞拍</translation>
    </message>
</context>
<context>
    <name>OptionsImpl</name>
    <message>
        <source>%1: a host name without blanks</source>
        <translation>%1：不含空格的主机名</translation>
    </message>
    <message>
        <source>%1: a whole number from 1 to 65535</source>
        <translation>%1：1 到 65535 之间的整数</translation>
    </message>
    <message>
        <source>%1: a number from 0.0 to 1.0</source>
        <translation>%1：0.0 到 1.0 之间的数</translation>
    </message>
    <message>
        <source>Popular</source>
        <translation>常用</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>高级</translation>
    </message>
    <message>
        <source>Miscellaneous</source>
        <translation>其他</translation>
    </message>
    <message>
        <source>Services</source>
        <translation>服务</translation>
    </message>
    <message>
        <source>Socket Pick/Place</source>
        <translation>烧录座取放料</translation>
    </message>
    <message>
        <source>Socket Pick Gap</source>
        <translation>烧录座取料间隙</translation>
    </message>
    <message>
        <source>Stable Time</source>
        <translation>稳定时间</translation>
    </message>
    <message>
        <source>Socket Pick Stable Time</source>
        <translation>烧录座取料稳定时间</translation>
    </message>
    <message>
        <source>Socket Place Gap</source>
        <translation>烧录座放料间隙</translation>
    </message>
    <message>
        <source>Puff Time</source>
        <translation>吹气时间</translation>
    </message>
    <message>
        <source>Socket Puff Time</source>
        <translation>烧录座吹气时间</translation>
    </message>
    <message>
        <source>Socket Place Stable Time</source>
        <translation>烧录座放料稳定时间</translation>
    </message>
    <message>
        <source>Slot Pick/Place</source>
        <translation>料位取放料</translation>
    </message>
    <message>
        <source>Slot Pick Gap</source>
        <translation>料位取料间隙</translation>
    </message>
    <message>
        <source>Slot Pick Stable Time</source>
        <translation>料位取料稳定时间</translation>
    </message>
    <message>
        <source>Slot Place Gap</source>
        <translation>料位放料间隙</translation>
    </message>
    <message>
        <source>Slot Puff Time</source>
        <translation>料位吹气时间</translation>
    </message>
    <message>
        <source>Slot Place Stable Time</source>
        <translation>料位放料稳定时间</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>速度</translation>
    </message>
    <message>
        <source>Crawl</source>
        <translation>微速</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>低速</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>中速</translation>
    </message>
    <message>
        <source>High</source>
        <translation>高速</translation>
    </message>
    <message>
        <source>Automatic programming</source>
        <translation>自动烧录</translation>
    </message>
    <message>
        <source>Socket VisualCheck</source>
        <translation>烧录座视觉检测</translation>
    </message>
    <message>
        <source>Socket PinCheck</source>
        <translation>烧录座引脚检测</translation>
    </message>
    <message>
        <source>Max allowed fail in row on socket</source>
        <translation>烧录座最大连续失败数</translation>
    </message>
    <message>
        <source>Stop at event</source>
        <translation>达到上限时停止运行</translation>
    </message>
    <message>
        <source>Max allowed fail in row on device</source>
        <translation>烧录器最大连续失败数</translation>
    </message>
    <message>
        <source>Auto Update HwInfo</source>
        <translation>自动更新硬件信息</translation>
    </message>
    <message>
        <source>IC Socket Correction</source>
        <translation>烧录座位置校正</translation>
    </message>
    <message>
        <source>IC Operation Timeout</source>
        <translation>芯片操作超时</translation>
    </message>
    <message>
        <source>Stop at Ng-Full</source>
        <translation>不良料盘满时停止</translation>
    </message>
    <message>
        <source>On</source>
        <translation>开启</translation>
    </message>
    <message>
        <source>Automatic Cv for Inpick</source>
        <translation>自动取料视觉</translation>
    </message>
    <message>
        <source>Threshold: 0.0 - 1.0:</source>
        <translation>阈值：0.0 - 1.0：</translation>
    </message>
    <message>
        <source>Threshold</source>
        <translation>阈值</translation>
    </message>
    <message>
        <source>Automatic adapter check</source>
        <translation>自动检查适配座</translation>
    </message>
    <message>
        <source>Used only</source>
        <translation>仅查启用的烧录器</translation>
    </message>
    <message>
        <source>Clamp</source>
        <translation>压座</translation>
    </message>
    <message>
        <source>Open Wait Time</source>
        <translation>打开等待时间</translation>
    </message>
    <message>
        <source>Close Wait Time</source>
        <translation>关闭等待时间</translation>
    </message>
    <message>
        <source>Pick interval</source>
        <translation>取料间隔</translation>
    </message>
    <message>
        <source>Dryrun</source>
        <translation>空跑</translation>
    </message>
    <message>
        <source>Misc.</source>
        <translation>其他</translation>
    </message>
    <message>
        <source>Skip Ready check</source>
        <translation>跳过就绪检查</translation>
    </message>
    <message>
        <source>Automatic Multipick</source>
        <translation>自动多吸嘴取料</translation>
    </message>
    <message>
        <source>Auto-Start Probe</source>
        <translation>启动后自动回原点</translation>
    </message>
    <message>
        <source>Logging Cv</source>
        <translation>记录视觉日志</translation>
    </message>
    <message>
        <source>Quantity enforcement</source>
        <translation>数量限制</translation>
    </message>
    <message>
        <source>Job</source>
        <translation>工单</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>批次</translation>
    </message>
    <message>
        <source>Project</source>
        <translation>项目</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>主机</translation>
    </message>
    <message>
        <source>Pin3D Host</source>
        <translation>3D 引脚检测主机</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>Pin3D Port</source>
        <translation>3D 引脚检测端口</translation>
    </message>
    <message>
        <source>Stabilization Time</source>
        <translation>稳定时间</translation>
    </message>
    <message>
        <source>Programmer</source>
        <translation>烧录器</translation>
    </message>
    <message>
        <source>Programmer Host</source>
        <translation>烧录器主机</translation>
    </message>
    <message>
        <source>Programmer Port</source>
        <translation>烧录器端口</translation>
    </message>
    <message>
        <source>Defaults</source>
        <translation>默认值</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Are you sure you want to proceed?</source>
        <translation>确定要继续吗？</translation>
    </message>
    <message>
        <source>alarmBuzz</source>
        <translation>报警蜂鸣</translation>
    </message>
    <message>
        <source>ReelIn</source>
        <translation>编带进料</translation>
    </message>
    <message>
        <source>Multipick X error</source>
        <translation>多吸嘴取料 X 误差</translation>
    </message>
    <message>
        <source>Multipick Y error</source>
        <translation>多吸嘴取料 Y 误差</translation>
    </message>
</context>
<context>
    <name>OptionsWindow</name>
    <message>
        <source>Options</source>
        <translation>选项</translation>
    </message>
</context>
<context>
    <name>Parcel</name>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation>用户中止，已在 (%01) 处终止</translation>
    </message>
</context>
<context>
    <name>ParcelsReportFilterModel</name>
    <message>
        <source>Part ID</source>
        <translation>芯片编号</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>结果码</translation>
    </message>
    <message>
        <source>Programmer</source>
        <translation>烧录器</translation>
    </message>
    <message>
        <source>Socket</source>
        <translation>烧录座</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>时间</translation>
    </message>
</context>
<context>
    <name>ParcelsReportImpl</name>
    <message>
        <source>Qty</source>
        <translation>数量</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>今天</translation>
    </message>
</context>
<context>
    <name>ParcelsReportWindow</name>
    <message>
        <source>Parcels Report</source>
        <translation>物料报表</translation>
    </message>
</context>
<context>
    <name>ParcelsWindow</name>
    <message>
        <source>Parcels</source>
        <translation>物料</translation>
    </message>
</context>
<context>
    <name>Pin3D</name>
    <message>
        <source>Pin3D</source>
        <translation>3D 引脚</translation>
    </message>
</context>
<context>
    <name>PocketRelease</name>
    <message>
        <source>%1 is not a pocket held by a move that was cut short: nothing is released.</source>
        <translation>%1 不是因搬运中断而被占用的料穴：未释放任何料穴。</translation>
    </message>
    <message>
        <source>No part&apos;s place into %1 was cut short: none is counted there, nothing is released.</source>
        <translation>没有芯片放入 %1 的搬运被中断：不在那里计数任何芯片，未释放任何料穴。</translation>
    </message>
    <message>
        <source>%1 is not released while the machine is busy.</source>
        <translation>机器忙碌时不能释放 %1。</translation>
    </message>
    <message>
        <source>Part %1 is counted in %2, but not recorded: %3</source>
        <translation>芯片 %1 已计入 %2，但未能记录：%3</translation>
    </message>
    <message>
        <source>%1 is released, but not recorded: %2</source>
        <translation>%1 已释放，但未能记录：%2</translation>
    </message>
</context>
<context>
    <name>PopupAbout</name>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Turn Off</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Built at &lt;b&gt;</source>
        <translation>构建时间 &lt;b&gt;</translation>
    </message>
    <message>
        <source>Version: &lt;b&gt;</source>
        <translation>版本：&lt;b&gt;</translation>
    </message>
    <message>
        <source>Build: &lt;b&gt;%1&lt;/b&gt;</source>
        <translation>构建编号：&lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
</context>
<context>
    <name>PopupLogin</name>
    <message>
        <source>Failed to login.</source>
        <translation>登录失败。</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
</context>
<context>
    <name>PopupSetAdminPassword</name>
    <message>
        <source>Not Match</source>
        <translation>两次输入不一致</translation>
    </message>
    <message>
        <source>Failed to authenticate.</source>
        <translation>身份验证失败。</translation>
    </message>
    <message>
        <source>Failed to set new password.</source>
        <translation>设置新密码失败。</translation>
    </message>
    <message>
        <source>Old Password</source>
        <translation>旧密码</translation>
    </message>
    <message>
        <source>New Password</source>
        <translation>新密码</translation>
    </message>
    <message>
        <source>Repeat New Password</source>
        <translation>确认新密码</translation>
    </message>
    <message>
        <source>Set</source>
        <translation>设置</translation>
    </message>
</context>
<context>
    <name>PosCpkPage</name>
    <message>
        <source>Cpk</source>
        <translation>Cpk</translation>
    </message>
    <message>
        <source>M. Camera</source>
        <translation>相机移至</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Auto. Save</source>
        <translation>自动保存</translation>
    </message>
</context>
<context>
    <name>PosCvPane</name>
    <message>
        <source>Nozzle To</source>
        <translation>吸嘴移至</translation>
    </message>
    <message>
        <source>Pick</source>
        <translation>取料</translation>
    </message>
    <message>
        <source>Place</source>
        <translation>放料</translation>
    </message>
    <message>
        <source>Pick an IC from default Device/Socket with default Nozzle, and use it to create template for InPick vision calibration.</source>
        <translation>用默认吸嘴从默认烧录器/烧录座取一颗芯片，用它制作取料视觉校准的模板。</translation>
    </message>
    <message>
        <source>In-pick vision</source>
        <translation>取料视觉校正</translation>
    </message>
</context>
<context>
    <name>PosDevicePage</name>
    <message>
        <source>Auto. Save</source>
        <translation>自动保存</translation>
    </message>
</context>
<context>
    <name>PosDevicesPage</name>
    <message>
        <source>Devices</source>
        <translation>烧录器</translation>
    </message>
    <message>
        <source>Auto. Save</source>
        <translation>自动保存</translation>
    </message>
</context>
<context>
    <name>PosPin3DPane</name>
    <message>
        <source>M. Camera</source>
        <translation>相机移至</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Nozzle To</source>
        <translation>吸嘴移至</translation>
    </message>
    <message>
        <source>Pick</source>
        <translation>取料</translation>
    </message>
    <message>
        <source>Place</source>
        <translation>放料</translation>
    </message>
    <message>
        <source>Check</source>
        <translation>检测</translation>
    </message>
</context>
<context>
    <name>PosReelInPage</name>
    <message>
        <source>Step</source>
        <translation>步进</translation>
    </message>
</context>
<context>
    <name>PosReelOutPage</name>
    <message>
        <source>Steps</source>
        <translation>步数</translation>
    </message>
    <message>
        <source>Step</source>
        <translation>步进</translation>
    </message>
    <message>
        <source>Cell Gap</source>
        <translation>穴位间距</translation>
    </message>
    <message>
        <source>Gap</source>
        <translation>间距</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>PosSocketPage</name>
    <message>
        <source>To Lower Cam.</source>
        <translation>移至下相机</translation>
    </message>
    <message>
        <source>V/Check</source>
        <translation>视觉检测</translation>
    </message>
    <message>
        <source>&lt;- Socket Empty V/Check</source>
        <translation>&lt;- 烧录座空座视觉检测</translation>
    </message>
</context>
<context>
    <name>PosTrayPage</name>
    <message>
        <source>Copy from Tray.M</source>
        <translation>从料盘 M 复制</translation>
    </message>
    <message>
        <source>Copy from Tray.A</source>
        <translation>从料盘 A 复制</translation>
    </message>
    <message>
        <source>Exchange</source>
        <translation>换盘</translation>
    </message>
</context>
<context>
    <name>Positioning</name>
    <message>
        <source>Ref. Point</source>
        <translation>参考点</translation>
    </message>
    <message>
        <source>C-Vision</source>
        <translation>视觉校准</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>烧录器</translation>
    </message>
    <message>
        <source>ReelIn1</source>
        <translation>编带进料1</translation>
    </message>
    <message>
        <source>ReelIn2</source>
        <translation>编带进料2</translation>
    </message>
    <message>
        <source>ReelOut</source>
        <translation>编带出料</translation>
    </message>
    <message>
        <source>TrayM</source>
        <translation>料盘M</translation>
    </message>
    <message>
        <source>TrayA</source>
        <translation>料盘A</translation>
    </message>
    <message>
        <source>TrayNg</source>
        <translation>不良料盘</translation>
    </message>
    <message>
        <source>TubeIn</source>
        <translation>管装进料</translation>
    </message>
    <message>
        <source>TubeOut</source>
        <translation>管装出料</translation>
    </message>
    <message>
        <source>Cpk</source>
        <translation>Cpk</translation>
    </message>
    <message>
        <source>Components</source>
        <translation>部件</translation>
    </message>
    <message>
        <source>Clamps</source>
        <translation>压座</translation>
    </message>
</context>
<context>
    <name>Probe</name>
    <message>
        <source>Probe Started</source>
        <translation>开始回原点</translation>
    </message>
    <message>
        <source>Probe Done</source>
        <translation>回原点完成</translation>
    </message>
</context>
<context>
    <name>ProbeFailure</name>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>ProbeForm</name>
    <message>
        <source>Safe Probing</source>
        <translation>安全回原点</translation>
    </message>
    <message>
        <source>Probing ...</source>
        <translation>回原点中…</translation>
    </message>
</context>
<context>
    <name>ProbeInit</name>
    <message>
        <source>Probe Home Started</source>
        <translation>开始回原点</translation>
    </message>
    <message>
        <source>Probe U/Z Started</source>
        <translation>开始 U/Z 轴回原点</translation>
    </message>
    <message>
        <source>Probe U/Z Done</source>
        <translation>U/Z 轴回原点完成</translation>
    </message>
    <message>
        <source>Probe X/Y Started</source>
        <translation>开始 X/Y 轴回原点</translation>
    </message>
    <message>
        <source>Probe X/Y Done</source>
        <translation>X/Y 轴回原点完成</translation>
    </message>
    <message>
        <source>Probe Home Done</source>
        <translation>回原点完成</translation>
    </message>
</context>
<context>
    <name>ProbeInitForm</name>
    <message>
        <source>Safe Probing</source>
        <translation>安全回原点</translation>
    </message>
    <message>
        <source>Auto Start Probing</source>
        <translation>自动开始回原点</translation>
    </message>
    <message>
        <source>Probing Home will be enabled in </source>
        <translation>回原点将在以下时间后可用 </translation>
    </message>
    <message>
        <source>Probe</source>
        <translation>回原点</translation>
    </message>
</context>
<context>
    <name>ProjectInfo</name>
    <message>
        <source>Configuration</source>
        <translation>配置</translation>
    </message>
</context>
<context>
    <name>ProjectReportWindow</name>
    <message>
        <source>Project Report</source>
        <translation>项目报表</translation>
    </message>
</context>
<context>
    <name>ProjectWindow</name>
    <message>
        <source>Project</source>
        <translation>项目</translation>
    </message>
</context>
<context>
    <name>ProjectWindowImpl</name>
    <message>
        <source>Project</source>
        <translation>项目</translation>
    </message>
    <message>
        <source>label</source>
        <translation>标签</translation>
    </message>
    <message>
        <source>mode</source>
        <translation>模式</translation>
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
        <translation>无</translation>
    </message>
    <message>
        <source>TrayM Ready</source>
        <translation>料盘M就位</translation>
    </message>
    <message>
        <source>Tube Sensor</source>
        <translation>料管感应器</translation>
    </message>
    <message>
        <source>Clamp 1 Limit</source>
        <translation>压座1限位</translation>
    </message>
    <message>
        <source>Clamp 2 Limit</source>
        <translation>压座2限位</translation>
    </message>
    <message>
        <source>Clamp 3 Limit</source>
        <translation>压座3限位</translation>
    </message>
    <message>
        <source>Clamp 4 Limit</source>
        <translation>压座4限位</translation>
    </message>
    <message>
        <source>Clamp 5 Limit</source>
        <translation>压座5限位</translation>
    </message>
    <message>
        <source>Clamp 6 Limit</source>
        <translation>压座6限位</translation>
    </message>
    <message>
        <source>Clamp 7 Limit</source>
        <translation>压座7限位</translation>
    </message>
    <message>
        <source>Clamp 8 Limit</source>
        <translation>压座8限位</translation>
    </message>
    <message>
        <source>TrayA Ready</source>
        <translation>料盘A就位</translation>
    </message>
    <message>
        <source>ReelOut Ready</source>
        <translation>编带出料就绪</translation>
    </message>
    <message>
        <source>EMG Knob</source>
        <translation>急停按钮</translation>
    </message>
    <message>
        <source>Screen Sensor</source>
        <translation>光栅感应器</translation>
    </message>
    <message>
        <source>Nozzle1 Vacuum</source>
        <translation>吸嘴1真空</translation>
    </message>
    <message>
        <source>Nozzle2 Vacuum</source>
        <translation>吸嘴2真空</translation>
    </message>
    <message>
        <source>Nozzle3 Vacuum</source>
        <translation>吸嘴3真空</translation>
    </message>
    <message>
        <source>Nozzle4 Vacuum</source>
        <translation>吸嘴4真空</translation>
    </message>
    <message>
        <source>ReelOut Sig</source>
        <translation>编带出料信号</translation>
    </message>
    <message>
        <source>ReelOut Start</source>
        <translation>编带出料启动</translation>
    </message>
    <message>
        <source>ReelIn1 Step</source>
        <translation>编带进料1步进</translation>
    </message>
    <message>
        <source>ReelIn2 Step</source>
        <translation>编带进料2步进</translation>
    </message>
    <message>
        <source>Clamp1</source>
        <translation>压座1</translation>
    </message>
    <message>
        <source>Clamp2</source>
        <translation>压座2</translation>
    </message>
    <message>
        <source>Clamp3</source>
        <translation>压座3</translation>
    </message>
    <message>
        <source>Clamp4</source>
        <translation>压座4</translation>
    </message>
    <message>
        <source>Clamp5</source>
        <translation>压座5</translation>
    </message>
    <message>
        <source>Clamp6</source>
        <translation>压座6</translation>
    </message>
    <message>
        <source>Clamp7</source>
        <translation>压座7</translation>
    </message>
    <message>
        <source>Clamp8</source>
        <translation>压座8</translation>
    </message>
    <message>
        <source>TrayA Exchg</source>
        <translation>料盘A换盘</translation>
    </message>
    <message>
        <source>TrayM Exchg</source>
        <translation>料盘M换盘</translation>
    </message>
    <message>
        <source>Green lamp</source>
        <translation>绿灯</translation>
    </message>
    <message>
        <source>Yellow lamp</source>
        <translation>黄灯</translation>
    </message>
    <message>
        <source>Red lamp</source>
        <translation>红灯</translation>
    </message>
    <message>
        <source>Buzzer</source>
        <translation>蜂鸣器</translation>
    </message>
    <message>
        <source>Upper Cam Lighting</source>
        <translation>上相机光源</translation>
    </message>
    <message>
        <source>Lower Cam Lighting</source>
        <translation>下相机光源</translation>
    </message>
    <message>
        <source>Lock</source>
        <translation>门锁</translation>
    </message>
    <message>
        <source>Nozzle1 Vacuum On</source>
        <translation>吸嘴1吸真空</translation>
    </message>
    <message>
        <source>Nozzle2 Vacuum On</source>
        <translation>吸嘴2吸真空</translation>
    </message>
    <message>
        <source>Nozzle3 Vacuum On</source>
        <translation>吸嘴3吸真空</translation>
    </message>
    <message>
        <source>Nozzle4 Vacuum On</source>
        <translation>吸嘴4吸真空</translation>
    </message>
    <message>
        <source>Nozzle1 Breaker On</source>
        <translation>吸嘴1破真空</translation>
    </message>
    <message>
        <source>Nozzle2 Breaker On</source>
        <translation>吸嘴2破真空</translation>
    </message>
    <message>
        <source>Nozzle3 Breaker On</source>
        <translation>吸嘴3破真空</translation>
    </message>
    <message>
        <source>Nozzle4 Breaker On</source>
        <translation>吸嘴4破真空</translation>
    </message>
    <message>
        <source>NULL IMAGE</source>
        <translation>无图像</translation>
    </message>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation>用户中止，已在 (%01) 处终止</translation>
    </message>
    <message>
        <source>Successed, no error</source>
        <translation>成功，无错误</translation>
    </message>
    <message>
        <source>Generic error</source>
        <translation>一般错误</translation>
    </message>
    <message>
        <source>Error or invalid handle</source>
        <translation>句柄错误或无效</translation>
    </message>
    <message>
        <source>Incorrect parameter</source>
        <translation>参数不正确</translation>
    </message>
    <message>
        <source>Error or invalid frame handle</source>
        <translation>帧句柄错误或无效</translation>
    </message>
    <message>
        <source>Invalid frame</source>
        <translation>无效帧</translation>
    </message>
    <message>
        <source>Camera/Event/Stream and so on resource invalid</source>
        <translation>相机/事件/数据流等资源无效</translation>
    </message>
    <message>
        <source>Device&apos;s and PC&apos;s subnet is mismatch</source>
        <translation>相机与电脑不在同一子网</translation>
    </message>
    <message>
        <source>Malloc memery failed</source>
        <translation>内存分配失败</translation>
    </message>
    <message>
        <source>Insufficient memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>Property type error</source>
        <translation>属性类型错误</translation>
    </message>
    <message>
        <source>Property not accessible, or not be read/written, or read/written failed</source>
        <translation>属性不可访问、不可读写或读写失败</translation>
    </message>
    <message>
        <source>The property&apos;s value is out of range, or is not integer multiple of the step</source>
        <translation>属性值超出范围，或不是步长的整数倍</translation>
    </message>
    <message>
        <source>Device not supported function</source>
        <translation>相机不支持该功能</translation>
    </message>
    <message>
        <source>No head to move the camera.</source>
        <translation>没有可移动相机的头部。</translation>
    </message>
    <message>
        <source>No activity state.</source>
        <translation>没有运行状态。</translation>
    </message>
    <message>
        <source>No vision hub.</source>
        <translation>没有视觉模块。</translation>
    </message>
</context>
<context>
    <name>RecalcWindow</name>
    <message>
        <source>Re-calculate all sockets ?</source>
        <translation>重新计算所有烧录座？</translation>
    </message>
    <message>
        <source>Do you want to recalculate all sockets?</source>
        <translation>是否重新计算所有烧录座？</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>Records</name>
    <message>
        <source>DB (%1) is not valid.</source>
        <translation>数据库 (%1) 无效。</translation>
    </message>
    <message>
        <source>DB (%1) is not open.</source>
        <translation>数据库 (%1) 未打开。</translation>
    </message>
    <message>
        <source>DB (%1) is not prepared properly.</source>
        <translation>数据库 (%1) 语句准备失败。</translation>
    </message>
    <message>
        <source>DB (%1) is not executed properly.</source>
        <translation>数据库 (%1) 语句执行失败。</translation>
    </message>
    <message>
        <source>DB (%1) holds parcel id %2, no id is left above it.</source>
        <translation>数据库 (%1) 中物料编号已到 %2，没有更大的编号可用。</translation>
    </message>
    <message>
        <source>DB (%1) cannot be written.</source>
        <translation>数据库 (%1) 无法写入。</translation>
    </message>
    <message>
        <source>Failed to select from %01.</source>
        <translation>无法从 %01 查询。</translation>
    </message>
    <message>
        <source>DB (%1) did not commit parcel %2.</source>
        <translation>数据库 (%1) 未能提交物料 %2。</translation>
    </message>
    <message>
        <source>No name.</source>
        <translation>缺少名称。</translation>
    </message>
    <message>
        <source>No qty.</source>
        <translation>缺少数量。</translation>
    </message>
    <message>
        <source>No is_total.</source>
        <translation>缺少计总数 (is_total)。</translation>
    </message>
    <message>
        <source>DB (%1) did not begin the record of parcel %2.</source>
        <translation>数据库 (%1) 未能开始记录物料 %2。</translation>
    </message>
    <message>
        <source>halvorin-zn42 build %1 (or a later build) is running on these records, or was stopped on them by a kill or a power cut and not closed since; until it closes, only it writes them: an older version may misread where it left the parts, and another program writing them cannot be told from one. Close it (after a kill: start it and close it), then try again.</source>
        <translation>halvorin-zn42 构建 %1（或更新的构建）正在使用这些记录，或在使用时被强行终止或断电且此后未关闭；在它关闭之前，只有它写入这些记录：旧版本可能误读它留下的零件位置，而写入这些记录的其他程序无法与旧版本区分。请关闭它（强行终止后：先启动它再关闭它），然后重试。</translation>
    </message>
    <message>
        <source>%1 (this program may write no file past %2 bytes: a file-size limit, ulimit -f)</source>
        <translation>%1（本程序写入的文件不能超过 %2 字节：文件大小限制，ulimit -f）</translation>
    </message>
    <message>
        <source>%1 at start, so that its tables are not all there (%2)</source>
        <translation>启动时 %1，因此其数据表不全（%2）</translation>
    </message>
    <message>
        <source>%1 at start, so that its tables are not all there</source>
        <translation>启动时 %1，因此其数据表不全</translation>
    </message>
</context>
<context>
    <name>Reel</name>
    <message>
        <source>Reel%1</source>
        <translation>编带%1</translation>
    </message>
</context>
<context>
    <name>ReelIn</name>
    <message>
        <source>ReelIn1</source>
        <translation>编带进料1</translation>
    </message>
    <message>
        <source>ReelIn2</source>
        <translation>编带进料2</translation>
    </message>
    <message>
        <source>Cell%1</source>
        <translation>穴位%1</translation>
    </message>
    <message>
        <source>No motion card to step %1 with.</source>
        <translation>没有运动控制卡可让 %1 步进。</translation>
    </message>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation>用户中止，已在 (%01) 处终止</translation>
    </message>
    <message>
        <source>reelin (%01) stepping</source>
        <translation>编带进料 (%01) 步进中</translation>
    </message>
</context>
<context>
    <name>ReelOut</name>
    <message>
        <source>ReelOut</source>
        <translation>编带出料</translation>
    </message>
    <message>
        <source>Cell%1</source>
        <translation>穴位%1</translation>
    </message>
    <message>
        <source>No motion card to step %1 with.</source>
        <translation>没有运动控制卡可让 %1 步进。</translation>
    </message>
    <message>
        <source> ReelOut step timed out.</source>
        <translation> 编带出料步进超时。</translation>
    </message>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation>用户中止，已在 (%01) 处终止</translation>
    </message>
</context>
<context>
    <name>RefNozzle</name>
    <message>
        <source>Nozzle To Low Cam.</source>
        <translation>吸嘴移至下相机</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Auto. Save</source>
        <translation>自动保存</translation>
    </message>
</context>
<context>
    <name>RefNozzle0Off</name>
    <message>
        <source>Nozzle To Ref. Point</source>
        <translation>吸嘴移至参考点</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Camera To Ring</source>
        <translation>相机移至圆环</translation>
    </message>
    <message>
        <source>Auto. Save</source>
        <translation>自动保存</translation>
    </message>
</context>
<context>
    <name>RefPoint</name>
    <message>
        <source>Ref. Point</source>
        <translation>参考点</translation>
    </message>
    <message>
        <source>Cam. To</source>
        <translation>相机移至</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Auto. Save</source>
        <translation>自动保存</translation>
    </message>
    <message>
        <source>off. x</source>
        <translation>偏移 x</translation>
    </message>
    <message>
        <source>off. y</source>
        <translation>偏移 y</translation>
    </message>
</context>
<context>
    <name>ReportArea</name>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
</context>
<context>
    <name>RunProgress</name>
    <message>
        <source>%1 holds a part without a record</source>
        <translation>%1 上有一颗无记录的芯片</translation>
    </message>
    <message>
        <source>%1 holds part %2, meant for %3, which is switched off</source>
        <translation>%1 上有芯片 %2，应放入 %3，但该位置已停用</translation>
    </message>
    <message>
        <source>%1 holds part %2, meant for %3</source>
        <translation>%1 上有芯片 %2，应放入 %3</translation>
    </message>
    <message>
        <source>%1 holds part %2</source>
        <translation>%1 上有芯片 %2</translation>
    </message>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation>用户中止，已在 (%01) 处终止</translation>
    </message>
    <message>
        <source>The run has moved no part for %1 s while no unit&apos;s job ran and no medium was exchanged, and ends: %2.</source>
        <translation>运行已有 %1 秒未搬运任何芯片，期间没有烧录器作业，也没有更换料盘、料带或料管，运行结束：%2。</translation>
    </message>
    <message>
        <source>%1 reads as programming, with no job of it running</source>
        <translation>%1 显示正在烧录，但没有其作业在运行</translation>
    </message>
    <message>
        <source>%1 reads as checking its sockets, with no job of it running</source>
        <translation>%1 显示正在检查烧录座，但没有其作业在运行</translation>
    </message>
</context>
<context>
    <name>RunStart</name>
    <message>
        <source>part %1 on %2</source>
        <translation>%2 上的芯片 %1</translation>
    </message>
    <message>
        <source>The nozzles carry parts of production (%1): a conversion would put them into its output counted by no one. Run a clearing or production first.</source>
        <translation>吸嘴上带有生产中的芯片（%1）：转料会把它们放入输出而不被任何计数。请先清料或生产。</translation>
    </message>
    <message>
        <source>The machine is not homed: nothing is started until its homing has ended (the homing window&apos;s Probe).</source>
        <translation>机器尚未回原点：回原点完成之前不启动任何运行（回原点窗口的“回原点”）。</translation>
    </message>
    <message>
        <source>No output(s): a conversion puts its parts into the output medium, and none is set. Set one (I/O configuration, or POST /io) first.</source>
        <translation>没有出料位：转料会把芯片放入输出，但未设置输出。请先设置一个（进出料配置，或 POST /io）。</translation>
    </message>
    <message>
        <source>So the units last reported their adapters: mount adapters that match the project, then start again; the next start asks the units again.</source>
        <translation>以上是烧录器最近一次报告的适配座：请装上与项目匹配的适配座，然后重新启动；下一次启动会重新询问烧录器。</translation>
    </message>
    <message>
        <source>The on-the-fly pass would take axis %1 to %2 mm, outside its travel (%3 to %4 mm): teach the nozzles&apos; positions over the lower camera. The pass cannot be turned off here: is_forced_cv in config.ini keeps it on.</source>
        <translation>飞拍路径会使 %1 轴移动到 %2 mm，超出其行程（%3 至 %4 mm）：请在下相机上示教吸嘴位置。此处无法关闭飞拍：config.ini 中的 is_forced_cv 使其始终开启。</translation>
    </message>
    <message>
        <source>%1 %2 of %3</source>
        <translation>%1 %2/%3</translation>
    </message>
    <message>
        <source>%1 does not track its capacity (its &quot;Use&quot; is off), so its counts never change, and they leave it no room (%2): set its counts, or turn its &quot;Use&quot; on.</source>
        <translation>%1 未跟踪容量（其“启用”已关闭），计数不会变化，而当前计数使其没有空位（%2）：请设置其计数，或打开其“启用”。</translation>
    </message>
    <message>
        <source>%1 does not track its capacity (its &quot;Use&quot; is off), so its counts never change, and they leave it no part to give (%2): set its counts, or turn its &quot;Use&quot; on.</source>
        <translation>%1 未跟踪容量（其“启用”已关闭），计数不会变化，而当前计数使其没有可供取的芯片（%2）：请设置其计数，或打开其“启用”。</translation>
    </message>
</context>
<context>
    <name>ScopeCounterRows</name>
    <message>
        <source>Pass</source>
        <translation>良品</translation>
    </message>
    <message>
        <source>Fail</source>
        <translation>不良</translation>
    </message>
    <message>
        <source>Used</source>
        <translation>用时</translation>
    </message>
    <message>
        <source>UPH</source>
        <translation>UPH</translation>
    </message>
    <message>
        <source>Ratio</source>
        <translation>良率</translation>
    </message>
    <message>
        <source>start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>stop</source>
        <translation>结束</translation>
    </message>
    <message>
        <source>updated</source>
        <translation>更新于</translation>
    </message>
</context>
<context>
    <name>ScopeRecords</name>
    <message>
        <source>Part %1 was placed but could not be recorded: %2</source>
        <translation>芯片 %1 已放置，但无法记录：%2</translation>
    </message>
    <message>
        <source>Where the parts are could not be recorded: %1</source>
        <translation>无法记录芯片所在位置：%1</translation>
    </message>
</context>
<context>
    <name>ScopeReport</name>
    <message>
        <source>Start At:</source>
        <translation>开始时间：</translation>
    </message>
    <message>
        <source>Stop At:</source>
        <translation>结束时间：</translation>
    </message>
    <message>
        <source>Quantity</source>
        <translation>数量</translation>
    </message>
    <message>
        <source>IsTotal</source>
        <translation>计总数</translation>
    </message>
    <message>
        <source>Pass</source>
        <translation>良品</translation>
    </message>
    <message>
        <source>Fail</source>
        <translation>不良</translation>
    </message>
    <message>
        <source>Used</source>
        <translation>用时</translation>
    </message>
</context>
<context>
    <name>SessionReportWindow</name>
    <message>
        <source>Session Report</source>
        <translation>批次报表</translation>
    </message>
</context>
<context>
    <name>SessionWindow</name>
    <message>
        <source>Session</source>
        <translation>批次</translation>
    </message>
</context>
<context>
    <name>SessionWindowImpl</name>
    <message>
        <source>Session</source>
        <translation>批次</translation>
    </message>
</context>
<context>
    <name>Socket</name>
    <message>
        <source>Socket%1</source>
        <translation>烧录座%1</translation>
    </message>
    <message>
        <source>S%1</source>
        <translation>S%1</translation>
    </message>
</context>
<context>
    <name>SocketVisionCheck</name>
    <message>
        <source>ICINSOCKET</source>
        <translation>ICINSOCKET</translation>
    </message>
    <message>
        <source>IC in socket(s): %01, found by CV.</source>
        <translation>视觉检测到烧录座中有芯片：%01。</translation>
    </message>
    <message>
        <source>IC in socket(s): %01.</source>
        <translation>烧录座中有芯片：%01。</translation>
    </message>
</context>
<context>
    <name>StartCellWindow</name>
    <message>
        <source>Set Tray Pick/Place Start Cell</source>
        <translation>设置料盘取放料起始穴位</translation>
    </message>
    <message>
        <source>Start Pick Cell (Row / Column): </source>
        <translation>取料起始穴位（行 / 列）：</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>联动</translation>
    </message>
    <message>
        <source>Start Place Cell (Row / Column): </source>
        <translation>放料起始穴位（行 / 列）：</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确认</translation>
    </message>
</context>
<context>
    <name>TeachPlaceRows</name>
    <message>
        <source>M. Camera</source>
        <translation>相机移至</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Auto. Save</source>
        <translation>自动保存</translation>
    </message>
    <message>
        <source>Nozzle To</source>
        <translation>吸嘴移至</translation>
    </message>
    <message>
        <source>Save Height</source>
        <translation>保存高度</translation>
    </message>
    <message>
        <source>Auto. Height</source>
        <translation>自动测高</translation>
    </message>
    <message>
        <source>Pick</source>
        <translation>取料</translation>
    </message>
    <message>
        <source>Place</source>
        <translation>放料</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>抛料</translation>
    </message>
</context>
<context>
    <name>ThreadsWindow</name>
    <message>
        <source>Threads</source>
        <translation>线程</translation>
    </message>
</context>
<context>
    <name>Tray</name>
    <message>
        <source>CellUL</source>
        <translation>左上穴位</translation>
    </message>
    <message>
        <source>CellUR</source>
        <translation>右上穴位</translation>
    </message>
    <message>
        <source>CellLR</source>
        <translation>右下穴位</translation>
    </message>
    <message>
        <source>Please exchange %1 manually</source>
        <translation>请手动更换 %1</translation>
    </message>
    <message>
        <source>%1 is full.</source>
        <translation>%1 已满。</translation>
    </message>
    <message>
        <source>No motion card to exchange %1 with.</source>
        <translation>没有运动控制卡可更换 %1。</translation>
    </message>
    <message>
        <source>Tray {%1} timed out while exchanging.</source>
        <translation>料盘 {%1} 换盘超时。</translation>
    </message>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation>用户中止，已在 (%01) 处终止</translation>
    </message>
    <message>
        <source>tray (%01) exchanging</source>
        <translation>料盘 (%01) 换盘中</translation>
    </message>
</context>
<context>
    <name>Tube</name>
    <message>
        <source>Tube%1</source>
        <translation>料管%1</translation>
    </message>
</context>
<context>
    <name>TubeFeeder</name>
    <message>
        <source>%1 Capacity: a whole number from 0 to %2</source>
        <translation>%1 容量：0 到 %2 之间的整数</translation>
    </message>
    <message>
        <source>%1 Capacity: at least %2 while %3 holds %2 placed parts; reset %1 first</source>
        <translation>%1 容量：%3 中有 %2 个已放入的芯片时至少为 %2；请先复位 %1</translation>
    </message>
    <message>
        <source>Cell%1</source>
        <translation>穴位%1</translation>
    </message>
    <message>
        <source>%1 Cell Number: a whole number from 1 to %2</source>
        <translation>%1 穴位数：1 到 %2 之间的整数</translation>
    </message>
    <message>
        <source>%1 Cell Number: at least %2 while %3 is held; release it or reset %1 first</source>
        <translation>%1 穴位数：%3 被占用时至少为 %2；请先释放它或复位 %1</translation>
    </message>
    <message>
        <source>%1 Cell Number: at least %2 while part %3 is in %4</source>
        <translation>%1 穴位数：芯片 %3 在 %4 中时至少为 %2</translation>
    </message>
    <message>
        <source>%1 Cell Number: at least %2 while %3 holds placed parts (count %4); reset %1 first</source>
        <translation>%1 穴位数：%3 中有已放入的芯片（计数 %4）时至少为 %2；请先复位 %1</translation>
    </message>
</context>
<context>
    <name>TubeIn</name>
    <message>
        <source>TubeIn</source>
        <translation>管装进料</translation>
    </message>
</context>
<context>
    <name>TubeOut</name>
    <message>
        <source>TubeOut</source>
        <translation>管装出料</translation>
    </message>
</context>
<context>
    <name>UKnob</name>
    <message>
        <source>U</source>
        <translation>U</translation>
    </message>
</context>
<context>
    <name>UMove</name>
    <message>
        <source>CW</source>
        <translation>顺时针</translation>
    </message>
    <message>
        <source>CCW</source>
        <translation>逆时针</translation>
    </message>
</context>
<context>
    <name>WorkAreaMap</name>
    <message>
        <source>No memory for the map of the work area (%1 MB).</source>
        <translation>内存不足，无法建立工作区地图（%1 MB）。</translation>
    </message>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation>用户中止，已在 (%01) 处终止</translation>
    </message>
    <message>
        <source>Map not saved to %1: there is no map yet; press Gen or load one first.</source>
        <translation>地图未能保存到 %1：还没有地图；请先按“生成”或加载一幅地图。</translation>
    </message>
    <message>
        <source>Map not saved to %1: %2</source>
        <translation>地图未能保存到 %1：%2</translation>
    </message>
    <message>
        <source>The upper camera sent no image for tile %1,%2 (%3): check that it is connected and switched on (its live image shows on the positioning page), then press Gen again; the tiles mapped so far are kept.</source>
        <translation>上相机没有送来图块 %1,%2 的图像（%3）：请检查上相机已连接并开启（定位页面会显示其实时图像），然后再按“生成”；已映射的图块会保留。</translation>
    </message>
    <message>
        <source>not a local file</source>
        <translation>不是本地文件</translation>
    </message>
    <message>
        <source>the picture (%1 x %2) is larger than the map of the work area (%3 x %4)</source>
        <translation>图片（%1 x %2）大于工作区地图（%3 x %4）</translation>
    </message>
    <message>
        <source>Map not loaded from %1: %2</source>
        <translation>未能从 %1 加载地图：%2</translation>
    </message>
</context>
<context>
    <name>XImage</name>
    <message>
        <source>&lt;Socket Empty V/Check Result&gt;</source>
        <translation>&lt;烧录座空座视觉检测结果&gt;</translation>
    </message>
    <message>
        <source>No Template found.</source>
        <translation>未找到模板。</translation>
    </message>
    <message>
        <source>A fresh frame cannot be awaited on the hub&apos;s own thread.</source>
        <translation>不能在视觉模块自身的线程上等待新图像。</translation>
    </message>
    <message>
        <source>No fresh frame within %1 ms.</source>
        <translation>%1 ms 内没有新图像。</translation>
    </message>
    <message>
        <source>No socket or no head for a visual check.</source>
        <translation>视觉检测缺少烧录座或头部。</translation>
    </message>
    <message>
        <source>#Capture-Id</source>
        <translation>#取像-芯片</translation>
    </message>
    <message>
        <source>#Capture-Skt</source>
        <translation>#取像-烧录座</translation>
    </message>
    <message>
        <source>#Running</source>
        <translation>#运行中</translation>
    </message>
    <message>
        <source>#Calc-Id</source>
        <translation>#计算-芯片</translation>
    </message>
    <message>
        <source>#Calc-Skt</source>
        <translation>#计算-烧录座</translation>
    </message>
    <message>
        <source>#Skt-Badack</source>
        <translation>#烧录座-应答错误</translation>
    </message>
    <message>
        <source>#Id-Badack</source>
        <translation>#芯片-应答错误</translation>
    </message>
    <message>
        <source>User Halting, aborted at (%01)</source>
        <translation>用户中止，已在 (%01) 处终止</translation>
    </message>
    <message>
        <source>template (%1 x %2) larger than target (%3 x %4).</source>
        <translation>模板 (%1 x %2) 大于目标图像 (%3 x %4)。</translation>
    </message>
    <message>
        <source>The CPK mark was not taught: the window shows no contrast (one grey level). Put the mark into the window and teach again; the mark taught before stays.</source>
        <translation>未示教 CPK 标记：窗口内没有对比度（只有一个灰度）。请将标记置于窗口内后重新示教；之前示教的标记保持不变。</translation>
    </message>
</context>
<context>
    <name>XYKnob</name>
    <message>
        <source>X/Y</source>
        <translation>X/Y</translation>
    </message>
    <message>
        <source>Mv</source>
        <translation>移动</translation>
    </message>
    <message>
        <source>Rear</source>
        <translation>后</translation>
    </message>
    <message>
        <source>Front</source>
        <translation>前</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>左</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>右</translation>
    </message>
</context>
<context>
    <name>ZKnob</name>
    <message>
        <source>Z</source>
        <translation>Z</translation>
    </message>
</context>
<context>
    <name>ZMove</name>
    <message>
        <source>Up</source>
        <translation>上</translation>
    </message>
    <message>
        <source>Down</source>
        <translation>下</translation>
    </message>
</context>
<context>
    <name>ZezizReels</name>
    <message>
        <source>No reel database.</source>
        <translation>没有编带数据库。</translation>
    </message>
    <message>
        <source>Quantity %1 is not a whole number: the feeder keeps %2.</source>
        <translation>数量 %1 不是整数：飞达保持 %2。</translation>
    </message>
    <message>
        <source>The label&apos;s quantity is not a whole number: nothing added.</source>
        <translation>标签上的数量不是整数：未添加。</translation>
    </message>
    <message>
        <source>Quantity %1 is not a whole number: nothing added.</source>
        <translation>数量 %1 不是整数：未添加。</translation>
    </message>
    <message>
        <source>no record found.</source>
        <translation>未找到记录。</translation>
    </message>
    <message>
        <source>configuration is empty.</source>
        <translation>配置为空。</translation>
    </message>
    <message>
        <source>Printer address is not host[:port]: %1</source>
        <translation>打印机地址不是 主机[:端口] 格式：%1</translation>
    </message>
    <message>
        <source>No browser could be started.</source>
        <translation>无法启动浏览器。</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清空</translation>
    </message>
    <message>
        <source>Quantity</source>
        <translation>数量</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>打印</translation>
    </message>
</context>
<context>
    <name>socket_job</name>
    <message>
        <source>#Occupied (%1, %2)</source>
        <translation>#有料 (%1, %2)</translation>
    </message>
    <message>
        <source>#Empty (%1, %2)</source>
        <translation>#空 (%1, %2)</translation>
    </message>
    <message>
        <source>#MightOccupied (%1, %2)</source>
        <translation>#可能有料 (%1, %2)</translation>
    </message>
    <message>
        <source>#MightEmpty (%1, %2)</source>
        <translation>#可能为空 (%1, %2)</translation>
    </message>
    <message>
        <source>#Undetermined (%1, %2)</source>
        <translation>#无法确定 (%1, %2)</translation>
    </message>
</context>
</TS>
