-- Every statement text the programs send, with sample values, in an order in which
-- each one also succeeds on a fresh database holding the demo store (000001).
-- Batches are separated by lines holding only GO.
-- Controller: configuration and window table
select * from lang_mode where (lang_count>0)and(LocateID='000001') order by lang_code
GO
select langout_code from langout_mode where (langout_flag=1)and(LocateID='000001')
GO
Update WindowFlag Set CallFlag='1' Where LocateID='000001'
GO
select * from VPellow where  (LocateID='000001')
GO
SELECT DisplayText,remark,WindowID FROM WindowDisplay WHERE (LocateID='000001')
GO
Select * from WindowStatus_Config Where LocateID='000001' order by windowID 
GO
SELECT * FROM WindowStatus_ConfigEx WHERE WINDOWID='1'and LocateID='000001' 
GO
Select * from Windowflag Where (WindowID = '1') and(LocateID='000001')
GO
SELECT w.WindowID, w.LEDAddr, d.DisplayText,D.remark  FROM WindowStatus_Config w, WindowDisplay d  WHERE (w.WindowID=d.WindowID) and W.LocateID='000001'  ORDER BY w.WindowID
GO
select LocateNM from Locate where LocateID='000001'
GO
select LocateNM from Locate  order By LocateNM
GO
Select LocateID from Locate where LocateNM='示范营业厅'
GO
-- Kiosk: start of service and loads
Select Convert(varchar(10),getDate(),120)NowDate, Convert(varchar(12),getDate(),108) NowTime
GO
Select Convert(varchar(10),IndateTime,120) LastDate From Queue Where LocateID ='000001' Order By InDateTime Desc
GO
Select LocateNM from Locate where LocateID='000001' 
GO
Select * from WindowStatus_Config where (LocateID='000001') Order by LocateID,windowID
GO
Select * from Pellow Where (Status <> '01') and (LocateID='000001') Order By BIsMobile desc,ServiceType 
GO
select * from print_text Where LocateID='000001'order by textcode 
GO
Select TheName,TheNumber from QueueSys Where LocateID='000001'
GO
-- Kiosk: issuing a ticket
Select Convert(varchar(10),getDate(),120)NowDate,Convert(varchar(12),getDate(),108)NowTime,Convert(varchar(10),getDate(),112)TempDate
GO
Exec sp_getQueueNum '20260310','A','000001'  
GO
 Select Count(*) WaitNum,VPellow.ServiceType,VPellow.ServiceLevel  from   Queue Inner join VPellow On Queue.ServiceTypeID=VPellow.ServiceTypeID  and VPellow.LocateID=Queue.LocateID  Where  (Queue.Status='00') and (Queue.LocateID='000001')  Group by Queue.ServiceTypeID,VPellow.ServiceType,ServiceLevel order by ServiceLevel desc 
GO
Select Count(*) WaitNum from Queue Where (ServiceTypeID='000001') and (Status='00') and (LocateID='000001')
GO
Select Count(*) WaitNum from Queue Where (Status='00') and (LocateID='000001')
GO
Select windowID from WINDOWSTATUS_CONFIG where windowID='1' and UserCode<>'' 
GO
Exec sp_InsertQueue '20260310093512A001000001','000001','001','000001','' 
GO
Exec sp_InsertQueue '20260310093513B001000001','000002','001','000001','' 
GO
Exec sp_InsertQueue '20260310093514C001000001','000003','001','000001','' 
GO
Update Pellow Set Status='00',QueueNum='2' Where (ServiceTypeID='000001')and (LocateID='000001')
GO
Update Pellow Set Status='00' Where (Status='03')and(LocateID='000001')
GO
-- Kiosk: ticket template query, print and design mode
select b.LocateNM '营业厅', c.servicetype as '业务类型',c.servicedescription as '业务名称', c.Identifier as '业务说明', a.QueueNum as '排队号码', a.InDateTime '取号时间', a.Mobile as '手机号码' ,'1、3、号窗口' as '受理窗口', '示范营业厅' as '标题','您前面有1位用户等候....' as '等候人数' from Queue a inner Join Locate b on A.locateID = b.LocateID inner join VPellow c on C.ServiceTypeID = A.ServiceTypeID  where a.ID = '20260310093512A001000001'
GO
select Top 1  b.LocateNM '营业厅', c.servicetype as '业务类型',c.servicedescription as '业务名称', c.Identifier as '业务说明', a.QueueNum as '排队号码', a.InDateTime '取号时间', a.Mobile as '手机号码' ,'无' as '受理窗口', '示范营业厅' as '标题','' as '等候人数' from Queue a inner Join Locate b on A.locateID = b.LocateID inner join VPellow c on C.ServiceTypeID = A.ServiceTypeID  
GO
-- Terminal: login and window binding
Select LocateNM From Pub_USER,Locate where Pub_user.LocateID=Locate.locateID and Pub_user.Code='1001'
GO
SELECT * FROM Pub_USER WHERE (Code='1001') 
GO
Select CallFlag from WindowFlag Where WindowID='1' And LocateID='000001' 
GO
Select WindowID From Windowstatus_Config where windowid='1' and LocateID='000001'
GO
UPDATE WINDOWSTATUS_CONFIG SET UserCode='000001',STATUS='00' WHERE (WINDOWID='1')and (LocateID='000001')
GO
Update WindowStatus_Config Set UserCode='000001' Where WindowID='1' and LocateID='000001'
GO
Insert Into UsrLog(userID,UserNM,LoginTime, ComputerName,LoginType,BillType,windowID,LocateNM)Values ('1001','张敏',GetDate(),'counter-1','叫号登陆','登入','1','示范营业厅')
GO
Update WindowFlag Set CallFlag='4' Where WindowID='1'and LocateID='000001'
GO
Select ServiceType,Max(DOTime)DOTime from VPellow WHERE LocateID='000001' Group by ServiceType order by ServiceType
GO
select [dbo].[F_getWaitQueue]('000001','1')
GO
-- Terminal and controller: a call
Update Windowflag Set CallFlag='5',CallTime=GetDate() Where WindowID='1' and LocateID='000001' 
GO
Update Windowflag Set CallFlag='5',Remark='A',CallTime=GetDate() Where WindowID='1' and LocateID='000001' 
GO
Exec GetWindowFlag '000001','' 
GO
SELECT SERVICETYPEID,QueueNum,ID from Queue where ServiceTypeID='000001' and LocateID='000001' and Status='00'  ORDER BY InDateTime 
GO
SELECT
Queue.SERVICETYPEID,Queue.QueueNum,Queue.ID
FROM QUEUE, VPellow P
WHERE 
(Queue.STATUS='00')
AND (DATEDIFF(minute,Queue.IndateTime,getDate())>P.Overwaittime)
AND (Queue.LocateID=P.LocateID) AND (QUEUE.LocateID='000001' )
AND (QUEUE.ServiceTypeID=P.ServiceTypeID) 
AND (IsNull(P.Overwaittime,0)<>0) ORDER BY InDateTime
GO
Select SERVICETYPEID,QueueNum,ID from Queue Where (Status='00')and(LocateID='000001') Order by IndateTime
GO
 Select SERVICETYPEID,QueueNum,ID from Queue Where (Status='00') and (LocateID='000001')  and ((ServiceTypeID = '000001') OR (ServiceTypeID = '000002') OR (ServiceTypeID = '') OR (ServiceTypeID = '')  Or  (ServiceTypeID = '') OR (ServiceTypeID = '') OR (ServiceTypeID = '') OR (ServiceTypeID = '') )  Order by IndateTime 
GO
 Select SERVICETYPEID,QueueNum,ID from Queue Where (Status='00')and(LocateID='000001')   and ((ServiceTypeID = '') OR (ServiceTypeID = '') OR (ServiceTypeID = '')  Or (ServiceTypeID = '') OR (ServiceTypeID = '') OR (ServiceTypeID = ''))  order by IndateTime
GO
Select SERVICETYPEID,QueueNum,ID from Queue Where (Status='00') and(LocateID='000001')  and ((ServiceTypeID = '')or(ServiceTypeID = '') OR (ServiceTypeID = '') Or (ServiceTypeID = '')or(ServiceTypeID = '') OR (ServiceTypeID = ''))  order by IndateTime
GO
Select SERVICETYPEID,QueueNum,ID from Queue Where (Status='00') and ((ServiceTypeID = '000001')Or(ServiceTypeID = '') )and(locateID='000001') order by IndateTime
GO
Select SERVICETYPEID,QueueNum,ID from Queue Where (Status='00')and(LocateID='000001') and ((ServiceTypeID = '') OR (ServiceTypeID = '') OR (ServiceTypeID = '') OR (ServiceTypeID = '') Or (ServiceTypeID = '') OR (ServiceTypeID = '') OR (ServiceTypeID = '') OR (ServiceTypeID = ''))  Order by IndateTime 
GO
Select SERVICETYPEID,QueueNum,ID from Queue Where (Status='00') and ((ServiceTypeID = '000001') Or (ServiceTypeID = '') )and(locateID='000001') order by IndateTime
GO
Select UserCode From WindowStatus_config where (WindowID='1')and(LocateID='000001')
GO
Exec sp_UpdateCallService '000001','A','001','1','000001','20260310093512A001000001','' ,'' 
GO
Exec GetWindowFlag '000001','1' 
GO
Exec [sp_InsertApprise] '20260310093512A001000001','满意' 
GO
-- Controller: recall, pause, welcome, clear
 Update WindowFlag set CallFlag='3'  Where (WindowID='1')and(LocateID='000001')
GO
Update WindowFlag set CallFlag='3' Where (WindowID='1')and(LocateID='000001')
GO
Update Queue Set Status='02',EndDateTime=GetDate() Where (ID='20260310093512A001000001') and (Status='01')and(LocateID='000001')
GO
Update WindowFlag Set CallFlag='3'where (QueueID='20260310093512A001000001')and(LocateID='000001')
GO
-- Terminal: transfer, waiting list, explanation, exit
Update Queue set IsMove=1,EndDateTime=GetDate(),Status='02' where ID='20260310093512A001000001' 
GO
Exec sp_windowQueueList ' and  a.LocateID=''000001'' And a.Status=''00''   and a.Levels=''满意''  And Convert(varchar(10),a.InDateTime,120)>=''2026-03-10''  and Convert(varchar(10),a.InDateTime,120)<=''2026-03-10''','1','000001' 
GO
Select * from QueueExplain where QueueID='20260310093512A001000001' and LocateID='000001' 
GO
SELECT * FROM ALL_USER WHERE (ID='1001')
GO
delete from QueueExplain where QueueID='20260310093512A001000001' and LocateID='000001' 
GO
Insert Into QueueExplain(QueueID, LocateID, Locatething, Result, Content, UserID, ModifyDTM)Values ('20260310093512A001000001','000001','当场致歉','客户接受','等候过久','1001',GetDate())
GO
Update Queue Set EndDateTime=GetDate() Where ID='20260310093512A001000001'  and Status='01' and LocateID='000001'
GO
UPDATE WINDOWSTATUS_CONFIG SET UserCode='',STATUS='02' WHERE (WINDOWID='1')and (LocateID='000001')
GO
-- Console: login, version check, log
select UserNAME From Pub_User Order By UserName
GO
select LocateID from Pub_USER where UserName='张敏'
GO
Select Code,Passstr,LocateID,LEVELS from Pub_USER where UserName='张敏' 
GO
Insert Into UsrLog(userID,UserNM,LoginTime, ComputerName,LoginType,BillType,windowID,locateNM)Values ('1001','张敏',getDate(),'console','配置或统计','登入','0','示范营业厅')
GO
Insert Into UsrLog(userID,UserNM,LoginTime, ComputerName,LoginType,BillType,locateNM)Values ('1001','张敏',GetDate(),'console','配置或统计','登出','示范营业厅')
GO
select  Isnull(Max(ID),0)ID from UpdateFile where FileName='Tarvane'  
GO
-- Console: editing forms and next codes
Select max(UserCode) as Id From Pub_user where UserCode<>'Admin'
GO
Select max(ServiceTypeID) as Id From Pellow
GO
Select max(VIPCode) as Id From PrintVIPQueue
GO
 select count(*) as cou from Pub_User where Code = '1001'  and LocateID<>'000009' 
GO
select Code From Pub_User where Code ='1003' 
GO
-- Console: system configuration
Select * from Locate order by LocateID
GO
Select LocateID,LocateNM from Locate 
GO
select * from lang_mode Where LocateID='000001' order by lang_code
GO
select * from langout_mode where (langout_flag=1)and(LocateID='000001')
GO
select * from print_text where (textcode<5)and(LocateID='000001') order by textcode
GO
select * from QueueSys where LocateID='000001'order by LocateID,TheName 
GO
Delete from Print_Text where locateID='000001'
GO
Insert Into Print_Text(textcode,content,locateID) Values('0','欢迎光临','000001')
GO
Update langout_mode set langout_flag=0 where LocateID='000001'
GO
Update langout_mode set langout_flag=1 where (langout_name='逐数叫号')and (LocateID='000001')
GO
Update lang_mode set lang_count='1' where (lang_code='0')and(LocateID='000001')
GO
Delete  from langout_mode where LocateID='000009'
GO
Delete  from lang_mode where LocateID='000009'
GO
INSERT INTO[lang_mode]([lang_name], [lang_code], [lang_count], [LocateID])values('女声普通话', 0, 1, '000009')
GO
INSERT INTO[lang_mode]([lang_name], [lang_code], [lang_count], [LocateID])values('男声普通话', 1, 0, '000009')
GO
INSERT INTO[lang_mode]([lang_name], [lang_code], [lang_count], [LocateID])values('女声广东话', 2, 1, '000009')
GO
INSERT INTO[lang_mode]([lang_name], [lang_code], [lang_count], [LocateID])values('男声广东话', 3, 0, '000009')
GO
INSERT INTO[langout_mode]([langout_name], [langout_code], [langout_flag], [locateID])values('逐位叫号', 0, 0, '000009')
GO
INSERT INTO[langout_mode]([langout_name], [langout_code], [langout_flag], [locateID])values('逐数叫号', 1, 1, '000009')
GO
-- Console: businesses, windows, LED texts
Select * from Pellow where 1=1  and LocateID='000001' and ServiceType like '%A%' 
GO
Select * from PrintVipQueue
 where LocateID='000001' and servicetypeID='000001'
GO
Select ServiceTypeID from QueueBackup where ServiceTypeID='000001' 
GO
Select * from windowstatus_config where 1=1  and LocateID='000001' and windowID='1' 
GO
Select * from VPellow order by LocateID,ServiceTypeID
GO
Select * from WindowDisplay where 1=1  and LocateID='000001' 
GO
-- Console: regions, stores, staff
Select * from Region order By RegionID
GO
Select * from Locate a where 1=1 And a.RegionID='000001' And a.LocateID='000001'  order By RegionID, LocateID
GO
Select LocateID from VPellow where LocateID='000001' 
GO
Select * from Pub_user where 1=1  and LocateID='000001' and Code like '%10%'  order By LocateID,UserCode
GO
INSERT INTO[QueueSys]([TheName], [TheNumber], [Remark], [LocateID])values('AMStartTime', '08:00:00', NULL, '000009')
GO
delete from  windowflag where LocateID='000009'
GO
insert into windowflag(windowid,callflag,LocateID)values('1','0','000009' )
GO
Select * from windowstatus_config order by LocateID,WIndowID
GO
-- Console: monitor and clean-up
Select Distinct LocateNM from Locate order By LocateNM 
GO
Select LocateID from Locate where LocateNM='示范营业厅' 
GO
Select servicetype,servicedescription From VPellow Group by servicetype,servicedescription  order by servicetype,servicedescription
GO
Select 0 as IsSelect,* from Queue  where Status='00' and InDateTime between '2026-03-10 00:00:00'and '2026-03-10 23:59:59'   And locateID='000001'  And ServiceTypeID in(select ServiceTypeID from VPellow where ServiceType ='B') 
GO
Delete from Queue where ID='20260310093513B001000001'
GO
Delete from SHOWQUEUE 
GO
-- Controller: exit and reset menu
Update WindowFlag Set CallFlag='0'where LocateID='000001'
GO
delete from  windowflag where LocateID='000001'
GO
insert into windowflag(windowid,callflag,LocateID)values('1','6','000001' )
GO
-- Kiosk: the daily archive
Update Queue Set Status='02'where (LocateID='000001')
GO
Insert Into QueueBackup Select * from Queue Where(LocateID='000001')
GO
Delete From Queue Where (LocateID='000001')
GO
Update Pellow Set QueueNum='1'where (LocateID='000001')
GO
Update Pellow Set Status='00' Where (LocateID='000001')and (Status='03')
GO
Exec sp_InitDataBase  
GO
