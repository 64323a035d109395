GRP 1xx __00, , , ,System
PGM 10x00 __00, , , ,System Time
STP 10B01 _N02, , , ,Year
STP 10B02, , , ,Month
STP 10B03, , , ,Day
STP 10T04, , , ,Hour
STP 10T05, , , ,Minute
PGM 11x01 __00, , , ,Admin Password
STP 11B01 _n04, , , ,Password
PGM 13x00 __00, , , ,Day/Night Mode
STP 13B01 _R00, , , ,Day
STP 13B02 _R00, , , ,Night
STP 13B03 _R00, , , ,Auto
PGM 35x00 __00, , , ,Music on Hold
STP 35B01 _R00, , , ,Off
STP 35B02 cR02, , , ,External Source
STP 35B01 _R00, , , ,Source 1
STP 35B02 _R00, , , ,Source 2
STP 35B03 _R00, , , ,Internal Chime
PGM 45o00 __00, , , ,Software Version
GRP 2xx __00, , , ,Station
PGM 20x00 FR03, , , ,Station Name
STP 20B01 _a12, , , ,Name
STP 20n23 _R00, , , ,Next Station
STP 20p24 _R00, , , ,Previous Station
PGM 21x00 FR03, , , ,Station COS
STP 21N01 _N01, , , ,Day COS
STP 21N02 _N01, , , ,Night COS
PGM 22x00 FV03, , ,4.0Aa,Station Features
STP 22B01 _Y00, , ,4.0Aa,Do Not Disturb
STP 22B02 _Y00, , ,4.0Aa,Call Forward
STP 22B03 _Y00, , ,4.0Aa,Camp On
PGM 22x00 FV03, ,4.0Aa, ,Station Features
STP 22B01 _Y00, ,4.0Aa, ,Do Not Disturb
STP 22B02 _Y00, ,4.0Aa, ,Call Forward
STP 22B03 _Y00, ,4.0Aa, ,Camp On
STP 22B04 _Y00, ,4.0Aa, ,Paging
PGM 48x00 FV03, , , ,Keys of a "KEYSET" Station
STP 48B01 _m08, , , ,Key 1
STP 48B02 _m08, , , ,Key 2
STP 48B03 _m08, , , ,Key 3
STP 48B04 _m08, , , ,Key 4
PGM 48x00 FV03, , , ,Keys of an "SLT" Station
STP 48B01 _n01, , , ,Ring Pattern
STP 48B02 _Y00, , , ,Message Lamp
PGM 43D00 __00, , , ,DSS Console Buttons
STP 43B01 _n03, , , ,Button 1
STP 43B02 _n03, , , ,Button 2
STP 43B03 _n03, , , ,Button 3
STP 43B04 _n03, , , ,Button 4
STP 43B05 _n03, , , ,Button 5
STP 43B06 _n03, , , ,Button 6
STP 43B07 _n03, , , ,Button 7
STP 43B08 _n03, , , ,Button 8
STP 43B09 _n03, , , ,Button 9
STP 43B10 _n03, , , ,Button 10
STP 43B11 _n03, , , ,Button 11
STP 43B12 _n03, , , ,Button 12
STP 43B13 _n03, , , ,Button 13
STP 43B14 _n03, , , ,Button 14
STP 43B15 _n03, , , ,Button 15
STP 43B16 _n03, , , ,Button 16
STP 43B17 _n03, , , ,Button 17
STP 43B18 _n03, , , ,Button 18
STP 43B19 _n03, , , ,Button 19
STP 43B20 _n03, , , ,Button 20
STP 43B21 _n03, , , ,Button 21
STP 43B22 _n03, , , ,Button 22
STP 43B23 _n03, , , ,Button 23
STP 43B24 _n03, , , ,Button 24
STP 43F01 _n03, , , ,Button 25
STP 43B02 _n03, , , ,Button 26
STP 43B03 _n03, , , ,Button 27
STP 43B04 _n03, , , ,Button 28
STP 43B05 _n03, , , ,Button 29
STP 43B06 _n03, , , ,Button 30
STP 43B07 _n03, , , ,Button 31
STP 43B08 _n03, , , ,Button 32
PGM 32x00 __00, , , ,Hunt Group
STP 32B01 CN02, , , ,Group Number
STP 32B02 _n04, , , ,Pilot Number
GRP 3xx __00, , , ,Trunk
PGM 30t00 FR02, , , ,Trunk Type
STP 30B01 _R00, , , ,Loop Start
STP 30B02 _R00, , , ,Ground Start
STP 30B03 CR01, , , ,DID
STP 30B04 _N02, , , ,DID Digits
PGM 31x00 FR02, , , ,Trunk Group
STP 31B01 _N02, , , ,Group
GRP 4xx __00, , , ,Numbering
PGM 40x00 FV03, , , ,System Speed Dial
STP 40s01 _S16, , , ,Number
STP 40B02 _A12, , , ,Name
PGM 41d00 __00, ,3.5Aa, ,LCR Table
STP 41B01 _F08, ,3.5Aa, ,Digits
STP 41B02 _N02, ,3.5Aa, ,Route
STP 41F05 _N01, ,3.5Aa, ,Time Band
STP 41B06 _N01, ,3.5Aa, ,Toll Class
PGM 25x00 __00, , , ,Toll Deny Table
STP 25N01 _s08, , , ,Entry 1
STP 25N02 _s08, , , ,Entry 2
STP 25N03 _s08, , , ,Entry 3
STP 25N04 _s08, , , ,Entry 4
PGM 46x00 __00, ,5.0Aa, ,ISDN Numbering
STP 46B01 _s12, ,5.0Aa, ,MSN
STP 46B02 _N01, ,5.0Aa, ,DDI Digits
PGM 55x00 __00, , , ,Voice Mail Pilot
STP 55B01 _n04, , , ,Pilot Number
GRP 5xx __00, , , ,National
PGM 50x00 __00,KOR, , ,Caller ID Format
STP 50B01 _R00,KOR, , ,DTMF
STP 50B02 _R00,KOR, , ,FSK
PGM 51x00 __00,USA, , ,Emergency Number
STP 51B01 _M08,USA, , ,Number
GRP 9xx __00, , , ,Reports
PGM 90x00 FR03, , , ,Print Station Data
STP 90B01 PR00, , , ,Names and Classes
STP 90B02 PR00, , , ,Features
