[LIST]
Song0=a.mp3
Song2=skipped.mp3
[VOLUME]
Song0=zz
