<CHANNEL
	HREF="http://www.example.com/" >

	<TITLE>Velmish Software</TITLE>
	<LOGO HREF="img/x.ico" STYLE="icon" />
	<LOGO HREF="img/button.gif" STYLE="image" />
</CHANNEL>