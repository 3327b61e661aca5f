<CHANNEL
	HREF="http://www.example.com/" >

	<TITLE>Velmish Software</TITLE>
	<LOGO HREF="http://www.example.com/push/channel.ico" STYLE="icon" />
	<LOGO HREF="http://www.example.com/push/channel.gif" STYLE="image" />
</CHANNEL>