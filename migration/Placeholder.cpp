// placeholder until the migration engine lands
