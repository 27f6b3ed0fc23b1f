// placeholder until the song engine lands
