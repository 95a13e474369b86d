// placeholder until the access layer lands
