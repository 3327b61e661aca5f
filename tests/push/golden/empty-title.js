<SCRIPT LANGUAGE="JavaScript1.2">
<!--
var chanURL = 'http://www.example.com/news/';
var chanName = "http://www.example.com/news/";
var chanDesc = "The makers of the Tandril Professional Web Editor";
var chanIntervalTime = 5;
var chanAbsoluteTime = 0;
var chanDepth =1;
var chanActive = 1;
var chanTopHint = screen.availTop;
var chanLeftHint = screen.availLeft;
var chanWidthHint = 600;
var chanHeightHint = 391;
var chanMode="webtop";
var chanType="1";
var chanCardURL ='http://www.example.com/push/channel.ico';
//-->
</SCRIPT>
<SCRIPT LANGUAGE="JavaScript">
<!--
//if browser is not Netscape 4.0 or higher, then open Netscape download page
if (!(navigator.appName == 'Netscape') && (navigator.appVersion.substring(0,3) >= '4')) needNetcaster();
var getChannelObject = null;
var addChannel = null;
var nc = null;     //Netcaster component
var ncActive = 0;  //flag for checking if Netcaster is active
function needNetcaster() {  //need Communicator and/or Netcaster
window.open('http://www.example.net/netcaster/download.html', 'need_netcaster','width=500,height=400,titlebar=yes,toolbar=no, location=no,directories=no,status=yes,menubar=no,scrollbars=yes');
}

//-->
</SCRIPT>
<SCRIPT>
<!--
function activateNetcaster() {
	//nc.activate();
	loadWin = window.open('', 'activating_netcaster','width=300,height=200');
	var loadText =
		'<HTML><BODY><FORM><BR>'+
		'In order to add a channel to Netcaster, you first need to launch Netcaster. <P> '+
		'<CENTER><INPUT TYPE="button" VALUE="Launch Netcaster!"'+
		' onClick="window.opener.nc.activate(); window.opener.ncActive = 1;'+
		' document.open(); document.write(window.opener.waitText); document.close();"></CENTER><P>'+
		'</FORM></BODY></HTML>';
	loadWin.document.open();
	loadWin.document.write(loadText);
	loadWin.document.close();
}
	var waitText =
		'<HTML><BODY><FORM><BR>'+
		'Please wait a few seconds until Netcaster finishes loading. '+
		'Then, try again to add the channel. '+
		'<'+'SCRIPT>setTimeout("self.close();",15000);</'+'SCRIPT> '+
		'</FORM></BODY></HTML>';
function netcasterSniffer() {  //netcaster sniffer
	if (!components["netcaster"]) {  //if Netcaster not installed
		alert("\nThis page requires the Netcaster component.");
		needNetcaster();
	}	else {
		nc = components["netcaster"];
		if (nc.active == false) {  //if Netcaster not active
			activateNetcaster();
		}
		else {
			ncActive = 1;
			addChannelAPI();
		}
	}
}
//-->
</SCRIPT>
<SCRIPT LANGUAGE="JavaScript1.2">
<!--
function addChannelAPI() {
	if (ncActive == 0) {  //if Netcaster not active
		netcasterSniffer();
	}
	else {
		nc = components["netcaster"];
		import nc.getChannelObject;
		import nc.addChannel;
		var chan = getChannelObject();
		chan.url = chanURL;
		chan.name = chanName;
		chan.desc = chanDesc;
		chan.intervalTime = chanIntervalTime;
		chan.absoluteTime = chanAbsoluteTime;
		chan.depth = chanDepth;
		chan.active = chanActive;
		chan.topHint = chanTopHint;
		chan.leftHint = chanLeftHint;
		chan.widthHint =  chanWidthHint;
		chan.heightHint = chanHeightHint;
		chan.mode=chanMode;
		chan.type=chanType;          // 1 = HTTP channel; 2 = Castanet channel
		chan.cardURL = chanCardURL;
		addChannel(chan);
	}
	ncActive = 0; //set flag back to 0, in case user exits Netcaster
}
//-->
</SCRIPT>
<SCRIPT LANGUAGE="JavaScript">
<!--
function addMyChannel() {
if ((navigator.appName == "Netscape") && (navigator.appVersion.substring(0,3) >= '4')) {
		addChannelAPI();
	}
else {
	needNetcaster();
	}
}
//-->
</SCRIPT>
