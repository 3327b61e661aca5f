<CHANNEL
	Title = "Velmish Software"
	Abstract = "The makers of the Tandril Professional Web Editor"
	SELF = "http://www.example.org/channels/pcchannel.cdf"
	ContentID = "0"
	Ratings = "(No Rating)"
	Frequency = "24"
	Authenticate = "No"
	>
	<ITEM
		Title = "Velmish Software"
		HREF = "http://www.example.com/"
		Type = "HTML"
		Show = "Channel"
		Precache = "Yes"
		Authenticate = "No"
	>
	</ITEM>
</CHANNEL>
