@ECHO OFF
REM Start here: change a number and the picture follows. Hover a name for help.
MODE13
REM ORBSHADE x,y,radius,colour,step: a ball, rings from white to black
ORBSHADE 160,80,16,31,1
REM RINGPLOT x,y,radius,colour; RULEPLOT x1,y1,x2,y2,colour; DOT_PLOT x,y,colour
RINGPLOT 160,80,40,14
RULEPLOT 0,150,319,150,9
DOT_PLOT 40,30,15
REM HUEMIXER colour,red,green,blue (0 to 63 each): colour 9 made orange
HUEMIXER 9,63,32,0
